/*
 * Shows the model's entries as a scrolling grid of thumbnails and turns mouse, key and touch input
 * into selections. Positions are computed from the style, the viewport width and the scroll value,
 * and CellRect is the common source for painting, hit testing and scrolling. Painting finds the
 * damaged cells, has their missing thumbnails made together, then draws each cell with its shadow
 * and border. Input ends in userSelect, which notifies listeners, while SetSelectedImage goes to
 * the model directly and stays silent. A change to sizes, gaps or shadow settings must be followed
 * by publishThumbnailBox and Update, as SetModernStyling does.
 */
#include "TImageMView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTouchEvent>
#include <algorithm>
#include <cmath>

#include "SoftShadow.h"
#include "SystemColors.h"

namespace {

// Light and dark colour sets of the modern look.
struct TStripColors {
  TColor Background, Selected, Hover, SelectedBorder, Border, Text;
};
// The light set takes background, border and text from the system colours, so these follow the
// system table; the dark set is fixed values throughout.
constexpr TStripColors kLightColors{clWindow, 0xFCEADA, 0xFFF3E5, 0xCEA27D, clBtnFace, clWindowText};
constexpr TStripColors kDarkColors{0x2B2B2B, 0x5A4632, 0x463A2E, 0xCEA27D, 0x3C3C3C, 0xE0E0E0};

}  // namespace

TImageMView::TImageMView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Without tracking, mouse moves would arrive only while a button is held and the hover highlight
  // would not work.
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
  // Qt then does not erase the viewport before a paint, so paintEvent must fill the whole damaged
  // area itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  publishThumbnailBox();

  auto refresh = [this] {
    updateScrollBars();
    viewport()->update();
  };
  connect(&model_, &TImageMViewModel::entriesInserted, this, refresh);
  connect(&model_, &TImageMViewModel::entryRemoved, this, refresh);
  connect(&model_, &TImageMViewModel::cleared, this, [this, refresh] {
    // The index would otherwise point at an entry that no longer exists.
    hover_ = -1;
    refresh();
  });
  connect(&model_, &TImageMViewModel::entryChanged, this, [this](int idx) { viewport()->update(CellRect(idx)); });
  connect(&model_, &TImageMViewModel::selectionChanged, viewport(), qOverload<>(&QWidget::update));
}

TImageMView::~TImageMView() = default;

// --- the program's operations -------------------------------------------------

void TImageMView::SetSelectedImage(int idx) {
  model_.SetSelectedImage(idx);
  // Scrolls only when the model really took the index, and not when the selection was removed with
  // a negative one.
  if (idx == model_.SelectedImage() && idx >= 0) EnsureVisible(idx);
}

void TImageMView::Clear() {
  model_.Clear();
  // The shadows of the thumbnails that are gone would otherwise stay until
  // the cache is full: memory that grows with every Open and Clear.
  shadows_.clear();
  verticalScrollBar()->setValue(0);
}

void TImageMView::Update() {
  updateScrollBars();
  viewport()->update();
}

void TImageMView::SetModernStyling(bool bAutoGridWidth, int iThumbWidth, int iThumbHeight, bool bSoftShadow,
                                   bool DarkColors) {
  const TStripColors& colors = DarkColors ? kDarkColors : kLightColors;
  TImageMViewStyle& s = style_;
  // A side given as 0 keeps its present size: (0, 80) changes the height alone. With both 0 the
  // cached thumbnails stay.
  if (iThumbWidth != 0 || iThumbHeight != 0) {
    if (iThumbWidth > 0) s.ThumbWidth = iThumbWidth;
    if (iThumbHeight > 0) s.ThumbHeight = iThumbHeight;
    model_.DropAllThumbnails();
  }
  // When false, the column count already set is left as it is, not put back to 1.
  if (bAutoGridWidth) s.GridWidth = 0;
  s.Flat = true;
  s.Background = colors.Background;
  s.ThumbnailsBackground = clNone;
  s.ThumbnailsBackgroundSelected = colors.Selected;
  s.ThumbnailsBackgroundHover = colors.Hover;
  s.SelectedBorderColor = colors.SelectedBorder;
  s.ThumbnailsBorderColor = colors.Border;
  s.TextColor = colors.Text;
  s.TextBackgroundClear = true;
  s.TextMargin = 4;
  s.HorizBorder = 8;
  s.VertBorder = 8;
  s.SoftShadow = bSoftShadow;
  s.ThumbnailGap = bSoftShadow ? 0 : 6;  // the shadow takes the gap's place
  s.SoftShadowRadius = 2.0;
  s.SoftShadowOffsetX = 1;
  s.SoftShadowOffsetY = 1;
  s.SoftShadowIntensity = 50;
  s.InternalBorder = false;
  s.Frame3D = false;
  setFrameShape(QFrame::NoFrame);
  // Has to come after the size, gap and shadow fields are set, because the box is computed from
  // them.
  publishThumbnailBox();
  Update();
}

// --- geometry -------------------------------------------------------------------

int TImageMView::ColumnCount() const {
  if (style_.GridWidth > 0) return style_.GridWidth;
  // One border stands left of the first column and one after each column. With cells 100 wide and
  // borders of 4, a viewport of 320 gives (320 - 4) / 104 = 3 columns. The result is at least 1,
  // so callers may divide by it.
  const int fit = (viewport()->width() - style_.HorizBorder) / std::max(1, columnPitch());
  return std::max(1, fit);
}

int TImageMView::columnPitch() const { return style_.ThumbWidth + style_.HorizBorder; }
int TImageMView::rowPitch() const { return style_.ThumbHeight + style_.VertBorder; }

int TImageMView::rowCount() const {
  const int columns = ColumnCount();
  // Rounds up so that a partly filled last row counts: 7 entries in 3 columns make (7 + 2) / 3 = 3
  // rows, and no entries make 0.
  return (model_.ImageCount() + columns - 1) / columns;
}

// Counts whole rows for the page keys; at least one, so that a page still moves in a very low
// viewport.
int TImageMView::visibleRows() const { return std::max(1, viewport()->height() / std::max(1, rowPitch())); }

QRect TImageMView::CellRect(int idx) const {
  const int columns = ColumnCount();
  // The columns are centred when the strip is wider than they need.
  const int used = columns * columnPitch() + style_.HorizBorder;
  // With 3 columns of 100, borders of 4 and a viewport of 320, 316 pixels are used and left is 2 +
  // 4 = 6; entry 4 then lies at x 110 and, unscrolled, y 108. When the viewport is too narrow, the
  // grid stays at the left border and is cut off on the right.
  const int left = std::max(0, (viewport()->width() - used) / 2) + style_.HorizBorder;
  const int x = left + (idx % columns) * columnPitch();
  const int y = style_.VertBorder + (idx / columns) * rowPitch() - verticalScrollBar()->value();
  return QRect(x, y, style_.ThumbWidth, style_.ThumbHeight);
}

int TImageMView::IndexAt(QPoint pos) const {
  const int columns = ColumnCount();
  const int row = (pos.y() + verticalScrollBar()->value() - style_.VertBorder) / std::max(1, rowPitch());
  // Integer division rounds towards zero, so a point above the first cell may give row 0 or a
  // negative row; it is turned away before an index is formed from it.
  if (pos.y() + verticalScrollBar()->value() < style_.VertBorder) return -1;
  for (int column = 0; column < columns; ++column) {
    const int idx = row * columns + column;
    // Past the last entry of a partly filled row there is nothing further to find. A point in the
    // gap between cells matches no column and also gives -1.
    if (idx >= model_.ImageCount()) return -1;
    if (CellRect(idx).contains(pos)) return idx;
  }
  return -1;
}

void TImageMView::updateScrollBars() {
  const int content = style_.VertBorder + rowCount() * rowPitch();
  QScrollBar* bar = verticalScrollBar();
  // Each row brings the border below it. Ten rows of 104 plus the top border of 4 make 1044, so a
  // viewport of 400 scrolls from 0 to 644.
  bar->setRange(0, std::max(0, content - viewport()->height()));
  bar->setPageStep(viewport()->height());
  bar->setSingleStep(std::max(1, rowPitch() / 3));  // a wheel notch (three steps) moves one row
}

void TImageMView::EnsureVisible(int idx) {
  if (idx < 0 || idx >= model_.ImageCount()) return;
  const QRect cell = CellRect(idx);
  QScrollBar* bar = verticalScrollBar();
  // The cell is in viewport coordinates, so the shortfall is added to the present scroll value,
  // and the view moves just far enough to show the cell and its border. In a viewport of 400, a
  // cell from 316 to 415 with a border of 4 scrolls by 415 + 4 + 1 - 400 = 20; the 1 is there
  // because bottom() is the last row inside the cell.
  if (cell.top() - style_.VertBorder < 0)
    bar->setValue(bar->value() + cell.top() - style_.VertBorder);
  else if (cell.bottom() + style_.VertBorder >= viewport()->height())
    bar->setValue(bar->value() + cell.bottom() + style_.VertBorder + 1 - viewport()->height());
}

void TImageMView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new width can change the number of columns, and with it the rows and the scroll range.
  updateScrollBars();
}

// --- painting -------------------------------------------------------------------

QRect TImageMView::pictureBox(const QRect& cell) const {
  const int gap = style_.ThumbnailGap;
  // A cell of 100 with a gap of 6 leaves a box of 88. With the modern soft shadow (gap 0, radius
  // 2, offset 1) it loses 2 on the left and top and 3 on the right and bottom, leaving 95.
  QRect box = cell.adjusted(gap, gap, -gap, -gap);
  if (style_.SoftShadow) {
    // Room for the shadow beyond the picture, on the side it falls to.
    const int reach = int(std::ceil(style_.SoftShadowRadius));
    box.adjust(reach, reach, -reach - style_.SoftShadowOffsetX, -reach - style_.SoftShadowOffsetY);
  }
  return box;
}

// The shadow of a thumbnail's shape (its alpha), blurred, in black at the
// style's intensity; radius pixels larger than the thumbnail on every side.
// ratio is the screen's device pixels per pixel.
static QImage softShadowImage(const QImage& thumbnail, const TImageMViewStyle& style, qreal ratio) {
  // Works in device pixels: a radius of 2.0 at ratio 1.5 gives r = 3, so a thumbnail of 60 x 40
  // gets a shadow of 66 x 46, blurred with a spread of sqrt(3 * 4 / 3) = 2.
  const int r = std::max(0, int(std::lround(style.SoftShadowRadius * ratio)));
  const int width = thumbnail.width() + 2 * r, height = thumbnail.height() + 2 * r;
  std::vector<float> coverage(std::size_t(width) * height, 0.0f);
  const QImage source = thumbnail.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < source.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (int x = 0; x < source.width(); ++x) coverage[std::size_t(y + r) * width + x + r] = qAlpha(row[x]) / 255.0f;
  }
  // The radius is how far the shadow visibly reaches: a Gaussian with the
  // spread (variance r(r + 1) / 3) of a box blur of that radius.
  BlurShadowPlane(coverage, width, height, std::sqrt(r * (r + 1) / 3.0));
  const float opacity = 255.0f * float(style.SoftShadowIntensity) / 100.0f;
  // Black stays 0, 0, 0 when multiplied by its alpha, so the pixels can be written into the
  // premultiplied format directly.
  QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // The clamp keeps the alpha within 0 to 255 for intensities up to 100. At 50 percent, a
      // fully covered pixel gets 127.5, rounded to 128.
      const float c = std::clamp(coverage[std::size_t(y) * width + x], 0.0f, 1.0f);
      row[x] = qRgba(0, 0, 0, int(std::lround(c * opacity)));
    }
  }
  shadow.setDevicePixelRatio(ratio);
  return shadow;
}

const QImage& TImageMView::shadowFor(const QImage& thumbnail, qreal ratio) {
  // Only the visible thumbnails have shadows; a small cache is enough.
  constexpr std::size_t kMaxCachedShadows = 256;
  // An opaque thumbnail's shadow depends on its size only, so that thumbnails
  // of one size (a strip of photos) share one; those keys are negative, apart
  // from the cache keys of the images.
  const qint64 key = thumbnail.hasAlphaChannel()
                         ? thumbnail.cacheKey()
                         : -1 - (qint64(thumbnail.width()) << 40 | qint64(thumbnail.height()) << 16 |
                                 (qint64(std::lround(ratio * 100)) & 0xFFFF));
  auto found = shadows_.find(key);
  if (found != shadows_.end()) return found->second;
  // The whole cache is dropped instead of single entries; shadows still in view are made again at
  // their next paint.
  if (shadows_.size() >= kMaxCachedShadows) shadows_.clear();
  // The reference stays valid while other shadows are added, but not beyond the next clearing, so
  // the caller must use it before asking for another shadow.
  return shadows_[key] = softShadowImage(thumbnail, style_, ratio);
}

void TImageMView::paintCell(QPainter& painter, int idx) {
  const QRect cell = CellRect(idx);
  const bool selected = idx == model_.SelectedImage();
  const bool hover = idx == hover_;
  TColor background = style_.ThumbnailsBackground;
  // Selection goes before hover: a selected cell under the mouse keeps the selected colour.
  if (selected)
    background = style_.ThumbnailsBackgroundSelected;
  else if (hover && style_.ThumbnailsBackgroundHover != clNone)
    background = style_.ThumbnailsBackgroundHover;
  if (background != clNone) painter.fillRect(cell, ToQColor(background));

  const QRect box = pictureBox(cell);
  const qreal ratio = viewport()->devicePixelRatioF();
  const QSize device = thumbnailBox();
  // An entry without a thumbnail still gets its background and border.
  QImage thumbnail = model_.Thumbnail(idx, device.width(), device.height());
  if (!thumbnail.isNull()) {
    // Setting the ratio can detach this copy from the model's image and give it a new cache key,
    // and a shadow looked up by that key would be missed at every paint.
    const QImage& shadow = style_.SoftShadow ? shadowFor(thumbnail, ratio) : thumbnail;  // before the ratio is set
    thumbnail.setDevicePixelRatio(ratio);
    // Converts device pixels back to widget units: 118 x 78 at ratio 1.25 becomes 94 x 62. A very
    // thin picture keeps at least one pixel each way.
    const QSize size = (QSizeF(thumbnail.size()) / ratio).toSize().expandedTo(QSize(1, 1));
    const QRect picture(box.x() + (box.width() - size.width()) / 2, box.y() + (box.height() - size.height()) / 2,
                        size.width(), size.height());
    if (style_.SoftShadow) {
      // The shadow follows the picture's shape, so transparent parts stay clear.
      const QSizeF reach = (QSizeF(shadow.size()) / ratio - QSizeF(size)) / 2.0;
      painter.drawImage(QRectF(QPointF(picture.topLeft()) + QPointF(style_.SoftShadowOffsetX - reach.width(),
                                                                     style_.SoftShadowOffsetY - reach.height()),
                               QSizeF(shadow.size()) / ratio),
                        shadow);
    }
    painter.drawImage(picture, thumbnail);
  }

  if (selected) {
    painter.setPen(ToQColor(style_.SelectedBorderColor));
    painter.setBrush(Qt::NoBrush);
    // Reduced by one because the outline would otherwise fall one pixel outside the cell, beyond
    // the area that setHover and entryChanged repaint.
    painter.drawRect(cell.adjusted(0, 0, -1, -1));
  } else if (style_.ThumbnailsBorderWidth > 0) {
    QPen pen(ToQColor(style_.ThumbnailsBorderColor));
    pen.setWidth(style_.ThumbnailsBorderWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(cell.adjusted(0, 0, -1, -1));
  }
}

void TImageMView::paintEvent(QPaintEvent* event) {
  publishThumbnailBox();  // the screen's pixel ratio may have changed
  QPainter painter(viewport());
  painter.fillRect(event->rect(), ToQColor(style_.Background));
  const int count = model_.ImageCount();
  if (count == 0) return;
  // Only the rows that meet the damaged area are drawn.
  const int columns = ColumnCount();
  const int scroll = verticalScrollBar()->value();
  const int pitch = std::max(1, rowPitch());
  // Rows are estimated generously and the test on each cell below decides. With pitch 104, border
  // 4, scroll 208 and a damaged area from 0 to 399, rows 1 to 5 are looked at, and row 1, which
  // ends at -1, is then rejected.
  const int firstRow = std::max(0, (event->rect().top() + scroll - style_.VertBorder) / pitch);
  const int lastRow = (event->rect().bottom() + scroll) / pitch;
  std::vector<int> damaged;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 0; column < columns && row * columns + column < count; ++column) {
      const int idx = row * columns + column;
      if (CellRect(idx).adjusted(-style_.HorizBorder, -style_.VertBorder, 0, 0).intersects(event->rect()))
        damaged.push_back(idx);
    }
  }
  // Runs before the first cell is drawn, so that paintCell finds these thumbnails in the model
  // instead of making them one after another.
  makeMissingThumbnails(damaged);
  for (int idx : damaged) paintCell(painter, idx);
}

void TImageMView::makeMissingThumbnails(const std::vector<int>& indexes) {
  // Several new thumbnails (a first look, a fast scroll) are made side by side.
  std::vector<int> missing;
  for (int idx : indexes)
    if (!model_.HasCachedThumbnail(idx)) missing.push_back(idx);
  if (missing.size() < 2) return;  // one is made as it is painted
  const QSize box = thumbnailBox();
  // The box must be the one paintCell asks for, or the thumbnails made here would not fit its
  // request.
  model_.MakeThumbnails(missing, box.width(), box.height());
}

void TImageMView::publishThumbnailBox() {
  // Open makes the thumbnails it hands to the model for this box.
  const QSize box = thumbnailBox();
  model_.SetThumbnailBox(box.width(), box.height());
}

QSize TImageMView::thumbnailBox() const {
  // Every cell has the same box; in device pixels, so that thumbnails stay
  // sharp on dense screens.
  const QRect box = pictureBox(QRect(0, 0, style_.ThumbWidth, style_.ThumbHeight));
  const qreal ratio = viewport()->devicePixelRatioF();
  // Cutting off the fraction keeps the thumbnail inside its box: 95 at ratio 1.25 gives 118, not
  // 119.
  return QSize(int(box.width() * ratio), int(box.height() * ratio));
}

// --- the user's input -------------------------------------------------------------

void TImageMView::userSelect(int idx) {
  // The -1 that IndexAt and keyTarget return for no entry ends here, as does a second click on the
  // selected entry, so neither raises a signal.
  if (idx < 0 || idx >= model_.ImageCount() || idx == model_.SelectedImage()) return;
  model_.SetSelectedImage(idx);
  EnsureVisible(idx);
  viewport()->update();
  // Listeners run last, when the model and the scroll position are already up to date. They may
  // call SetSelectedImage without being called again, since it does not pass through here.
  emit imageSelected(idx);
  if (OnImageSelect) OnImageSelect(this, idx);
}

int TImageMView::keyTarget(int key) const {
  const int count = model_.ImageCount();
  const int selected = model_.SelectedImage();
  const int columns = ColumnCount();
  const int page = visibleRows() * columns;
  // With nothing selected, the arrow keys go to entry 0 and the page keys count from it.
  const int from = selected < 0 ? 0 : selected;
  int target = -1;
  switch (key) {
    case Qt::Key_Left: target = selected < 0 ? 0 : from - 1; break;
    case Qt::Key_Right: target = selected < 0 ? 0 : from + 1; break;
    case Qt::Key_Up: target = selected < 0 ? 0 : from - columns; break;
    case Qt::Key_Down: target = selected < 0 ? 0 : from + columns; break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = count - 1; break;
    // The page keys stop at the first or last entry, while an arrow that would leave the list does
    // nothing. With 10 entries in 3 columns and entry 8 selected, Down would reach 11 and gives
    // -1, but Page Down goes to 9.
    case Qt::Key_PageUp: target = std::max(0, from - page); break;
    case Qt::Key_PageDown: target = std::min(count - 1, from + page); break;
    default: return -1;
  }
  // Also covers an empty strip, where no target is below count.
  return target >= 0 && target < count ? target : -1;
}

void TImageMView::keyPressEvent(QKeyEvent* event) {
  static const int keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down,
                             Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown};
  if (std::find(std::begin(keys), std::end(keys), event->key()) == std::end(keys)) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  // Accepted even when there is no target, so that at the end of the list the key does not go on
  // to the parent widget.
  event->accept();
  userSelect(keyTarget(event->key()));
}

void TImageMView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  userSelect(IndexAt(event->position().toPoint()));
}

void TImageMView::setHover(int idx) {
  if (idx == hover_) return;
  const int old = hover_;
  hover_ = idx;
  // Just the two cells concerned are repainted, not the whole strip.
  if (old >= 0) viewport()->update(CellRect(old));
  if (idx >= 0) viewport()->update(CellRect(idx));
}

void TImageMView::mouseMoveEvent(QMouseEvent* event) {
  // Kept because scrollContentsBy has no mouse event to take the position from.
  hoverPos_ = event->position().toPoint();
  setHover(IndexAt(hoverPos_));
}

void TImageMView::leaveEvent(QEvent* event) {
  setHover(-1);
  QAbstractScrollArea::leaveEvent(event);
}

// A wheel notch or a key moves the entries under a mouse that stays still:
// the highlight follows the entry now under it.
void TImageMView::scrollContentsBy(int dx, int dy) {
  QAbstractScrollArea::scrollContentsBy(dx, dy);
  // With hover_ at -1 the mouse may have left the strip and hoverPos_ may be out of date, so no
  // highlight is started from it.
  if (hover_ >= 0) setHover(IndexAt(hoverPos_));
}

bool TImageMView::handleTouch(QEvent* event) {
  auto* touch = static_cast<QTouchEvent*>(event);
  // With panning off or a second finger down, the event goes on to the base class.
  if (!gestures_.Pan.Enabled || touch->points().size() != 1) return false;
  // Follow returns true for a tap, which selects the entry under the finger just as a click does.
  if (touchPan_.Follow(*this, *touch)) userSelect(IndexAt(touch->points().front().position().toPoint()));
  // Qt sends the later updates of a touch only to a widget that accepted its beginning.
  event->accept();
  return true;
}

bool TImageMView::viewportEvent(QEvent* event) {
  if (IsTouchEvent(*event) && handleTouch(event)) return true;
  // The highlight also has to go out when the mouse moves from the viewport onto the scroll bar,
  // which is still inside this widget.
  if (event->type() == QEvent::Leave) {
    leaveEvent(event);
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}
