#include "TImageView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTouchEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "IEBitmapToQImage.h"
#include "SystemColors.h"
#include "TImageIO.h"

namespace {

// Zoom limits in percent: below the lower one a picture is a dot, above the
// upper one a single pixel covers the whole view.
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 25600.0;
// Each wheel notch (with Ctrl) zooms by this factor.
constexpr double kWheelZoomStep = 1.25;

double clampZoom(double percent) { return std::clamp(percent, kMinZoom, kMaxZoom); }

}  // namespace

TImageView::TImageView(QWidget* parent) : QAbstractScrollArea(parent), io_(std::make_unique<TImageIO>()) {
  bitmap_.SetOwner(this);
  // No frame: an inset view (the preview) shows its whole box to the picture.
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // Until a picture is given, the view shows one pixel of its background.
  bitmap_.Allocate(1, 1, ie24RGB);
  Clear();
}

TImageView::~TImageView() { bitmap_.SetOwner(nullptr); }

TImageIO& TImageView::IO() {
  io_->AttachBitmap(empty_ ? nullptr : &bitmap_);
  return *io_;
}

void TImageView::SetBackground(TColor color) {
  background_ = color;
  viewport()->update();
}

// --- the picture ------------------------------------------------------------------

void TImageView::Blank() {
  bitmap_.Allocate(1, 1, ie24RGB);
  empty_ = true;
  Clear();
}

void TImageView::Clear() {
  const int width = bitmap_.Width(), height = bitmap_.Height();
  if (width > 0 && height > 0) {
    // The size stays; the pixels become the background colour, in 24-bit RGB.
    bitmap_.Allocate(width, height, ie24RGB);
    const TRGB colour = ColorToRGB(background_);
    std::uint8_t* first = bitmap_.Scanline(0);
    for (int x = 0; x < width; ++x) {
      first[3 * x] = colour.r;
      first[3 * x + 1] = colour.g;
      first[3 * x + 2] = colour.b;
    }
    for (int y = 1; y < height; ++y) std::memcpy(bitmap_.Scanline(y), first, std::size_t(width) * 3);
  }
  bitmap_.RemoveAlphaChannel();
  dropImageCache();
  updateScrollBars();
  viewport()->update();
}

void TImageView::RemoveAlphaChannel(bool Merge) {
  if (Merge && bitmap_.HasAlphaChannel() && !bitmap_.IsEmpty()) {
    bitmap_.SetPixelFormat(ie24RGB);
    const TRGB back = ColorToRGB(background_);
    auto blend = [](int value, int background, int alpha) {
      return std::uint8_t((value * alpha + background * (255 - alpha) + 127) / 255);
    };
    for (int y = 0; y < bitmap_.Height(); ++y) {
      std::uint8_t* row = bitmap_.Scanline(y);
      const std::uint8_t* alpha = bitmap_.AlphaScanline(y);
      for (int x = 0; x < bitmap_.Width(); ++x, row += 3) {
        row[0] = blend(row[0], back.r, alpha[x]);
        row[1] = blend(row[1], back.g, alpha[x]);
        row[2] = blend(row[2], back.b, alpha[x]);
      }
    }
  }
  bitmap_.RemoveAlphaChannel();
  Update();
}

void TImageView::Update() {
  if (!bitmap_.IsEmpty()) empty_ = false;
  io_->AttachBitmap(empty_ ? nullptr : &bitmap_);
  dropImageCache();
  updateScrollBars();
  const QSize size(bitmap_.Width(), bitmap_.Height());
  if (size != shownSize_) {
    // A picture of another size starts centred, as a smaller one is.
    shownSize_ = size;
    horizontalScrollBar()->setValue(horizontalScrollBar()->maximum() / 2);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum() / 2);
  }
  viewport()->update();
}

void TImageView::BitmapUpdated(TIEUpdateReason /*reason*/) { Update(); }

void TImageView::dropImageCache() {
  image_ = QImage();
  scaledImage_ = QImage();
  scaledZoom_ = 0.0;
}

const QImage& TImageView::displayImage() {
  if (image_.isNull() && !bitmap_.IsEmpty()) {
    // Converted once into the formats the painter draws fastest.
    image_ = IEBitmapToQImage(bitmap_);
    image_ = image_.convertToFormat(image_.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
  }
  return image_;
}

// --- zoom and fit -------------------------------------------------------------------

QSize TImageView::displayedSize() const {
  const double scale = zoom_ / 100.0;
  return QSize(std::max(1, int(std::lround(bitmap_.Width() * scale))),
               std::max(1, int(std::lround(bitmap_.Height() * scale))));
}

void TImageView::Fit(bool StretchSmall, double Cropping) {
  const int width = bitmap_.Width(), height = bitmap_.Height();
  if (width < 2 || height < 2) return;  // a line or a dot keeps its zoom
  // The room the view has without scroll bars, which a fitted picture never needs.
  const QSize room = maximumViewportSize();
  const double byWidth = double(room.width()) / width, byHeight = double(room.height()) / height;
  const double whole = std::min(byWidth, byHeight), filled = std::max(byWidth, byHeight);
  double scale = whole + (filled - whole) * std::clamp(Cropping, 0.0, 1.0);
  if (!StretchSmall) scale = std::min(scale, 1.0);
  SetZoom(scale * 100.0);
  fitted_ = FitRequest{StretchSmall, Cropping};
}

void TImageView::SetZoom(double percent) {
  const QSize viewSize = viewport()->size();
  zoomAround(percent, QPointF(viewSize.width() / 2.0, viewSize.height() / 2.0));
}

void TImageView::zoomAround(double percent, QPointF anchor) {
  percent = clampZoom(percent);
  fitted_.reset();  // a zoom of its own ends the fitting, until the next Fit
  // The picture point under the anchor stays under it.
  const QRect before = PictureRect();
  const double oldScale = zoom_ / 100.0;
  const QPointF picturePoint = (anchor - QPointF(before.topLeft())) / oldScale;
  zoom_ = percent;
  scaledImage_ = QImage();
  updateScrollBars();
  const double scale = zoom_ / 100.0;
  horizontalScrollBar()->setValue(int(std::lround(picturePoint.x() * scale - anchor.x())));
  verticalScrollBar()->setValue(int(std::lround(picturePoint.y() * scale - anchor.y())));
  viewport()->update();
}

void TImageView::updateScrollBars() {
  const QSize shown = displayedSize();
  // Scroll bars only on the axes where the picture is larger than the view.
  // The room left by bars that are always on; a bar that is switched off never
  // takes any, one shown as needed takes its width when it appears.
  const QSize room = maximumViewportSize();
  const Qt::ScrollBarPolicy policyH = horizontalScrollBarPolicy(), policyV = verticalScrollBarPolicy();
  auto decide = [](Qt::ScrollBarPolicy policy, bool needed) { return policy == Qt::ScrollBarAsNeeded && needed; };
  const int barH = horizontalScrollBar()->sizeHint().height(), barV = verticalScrollBar()->sizeHint().width();
  bool needH = decide(policyH, shown.width() > room.width());
  bool needV = decide(policyV, shown.height() > room.height());
  if (needH && !needV) needV = decide(policyV, shown.height() > room.height() - barH);
  if (needV && !needH) needH = decide(policyH, shown.width() > room.width() - barV);
  const int viewWidth = room.width() - (needV ? barV : 0), viewHeight = room.height() - (needH ? barH : 0);
  horizontalScrollBar()->setRange(0, std::max(0, shown.width() - viewWidth));
  horizontalScrollBar()->setPageStep(viewWidth);
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setRange(0, std::max(0, shown.height() - viewHeight));
  verticalScrollBar()->setPageStep(viewHeight);
  verticalScrollBar()->setSingleStep(20);
}

QRect TImageView::PictureRect() const {
  const QSize shown = displayedSize(), view = viewport()->size();
  // Centred on an axis where the picture is smaller than the view.
  const int x = shown.width() < view.width() ? (view.width() - shown.width()) / 2 : -horizontalScrollBar()->value();
  const int y = shown.height() < view.height() ? (view.height() - shown.height()) / 2 : -verticalScrollBar()->value();
  return QRect(QPoint(x, y), shown);
}

// --- painting -------------------------------------------------------------------------

void TImageView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QColor background = ToQColor(background_);
  painter.fillRect(event->rect(), background);
  if (bitmap_.IsEmpty()) return;
  const QRect target = PictureRect();
  if (zoom_ < 100.0) {
    // Reduced straight from the bitmap once per zoom, then just copied.
    if (scaledImage_.isNull() || scaledZoom_ != zoom_) {
      scaledImage_ = IEBitmapReduced(bitmap_, target.size());
      scaledZoom_ = zoom_;
    }
    painter.drawImage(target, scaledImage_);
    return;
  }
  const QImage& image = displayImage();
  if (target.size() == image.size()) {
    painter.drawImage(target.topLeft(), image);
    return;
  }
  // Enlarged: pixels stay sharp squares, and only the visible part is scaled.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(QRectF(target), image);
}

void TImageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
  // A fitted picture stays fitted to the view's new size.
  if (fitted_) Fit(fitted_->stretchSmall, fitted_->cropping);
}

void TImageView::scrollContentsBy(int /*dx*/, int /*dy*/) { viewport()->update(); }

// --- panning and zooming by hand ------------------------------------------------------

void TImageView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  dragging_ = true;
  dragStart_ = event->position().toPoint();
  dragScrollStart_ = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void TImageView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QAbstractScrollArea::mouseMoveEvent(event);
  const QPoint moved = event->position().toPoint() - dragStart_;
  horizontalScrollBar()->setValue(dragScrollStart_.x() - moved.x());
  verticalScrollBar()->setValue(dragScrollStart_.y() - moved.y());
}

void TImageView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void TImageView::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) return QAbstractScrollArea::wheelEvent(event);
  const double notches = event->angleDelta().y() / 120.0;
  zoomAround(zoom_ * std::pow(kWheelZoomStep, notches), event->position());
  event->accept();
}

bool TImageView::handleTouch(QEvent* event) {
  auto* touch = static_cast<QTouchEvent*>(event);
  const auto& points = touch->points();
  if (points.size() == 2 && gestures_.Zoom.Enabled) {
    const QPointF a = points[0].position(), b = points[1].position();
    const double distance = std::hypot(a.x() - b.x(), a.y() - b.y());
    const bool starting = pinchStartDistance_ <= 0.0 || points[0].state() == QEventPoint::Pressed ||
                          points[1].state() == QEventPoint::Pressed;
    if (starting) {
      pinchStartDistance_ = std::max(1.0, distance);
      pinchStartZoom_ = zoom_;
    } else {
      zoomAround(pinchStartZoom_ * distance / pinchStartDistance_, (a + b) / 2.0);
    }
    touchPan_.Reset();
  } else if (points.size() == 1 && gestures_.Pan.Enabled) {
    touchPan_.Follow(*this, *touch);
    pinchStartDistance_ = 0.0;
  } else {
    return false;
  }
  if (event->type() == QEvent::TouchEnd) pinchStartDistance_ = 0.0;
  event->accept();
  return true;
}

bool TImageView::viewportEvent(QEvent* event) {
  if (IsTouchEvent(*event) && handleTouch(event)) return true;
  return QAbstractScrollArea::viewportEvent(event);
}
