/*
 * Fills a combo box with colours, keeping each item's colour as an unsigned number in its item
 * data, from which both the selection and the swatches are read. A choice by the user passes
 * through onActivated, which may run the picker and then emits colorChanged; SetSelected changes
 * the selection without that signal. previousIndex_ remembers the last settled item so that a
 * cancelled picker can be undone.
 */
#include "TColorBox.h"

#include <QColorDialog>
#include <QEvent>
#include <QPainter>
#include <QPixmap>

#include "SystemColors.h"
#include "TColorNames.h"

namespace {

constexpr QSize kSwatchSize(16, 12);

QIcon swatch(TColor color) {
  QPixmap pixmap(kSwatchSize);
  QPainter painter(&pixmap);
  // The outline's pen reaches one pixel past the rectangle's size, so 15 x 11 covers the 16 x 12
  // pixmap exactly.
  const QRect box(0, 0, kSwatchSize.width() - 1, kSwatchSize.height() - 1);
  if (color == clNone) {
    // No colour: an empty box crossed out.
    painter.fillRect(pixmap.rect(), Qt::white);
    painter.setPen(Qt::red);
    painter.drawLine(box.bottomLeft(), box.topRight());
  } else {
    // Default shows the colour it stands for when drawn: black.
    painter.fillRect(pixmap.rect(), ToQColor(color));
  }
  painter.setPen(Qt::black);
  painter.drawRect(box);
  return QIcon(pixmap);
}

}  // namespace

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent) {
  setIconSize(kSwatchSize);
  // Must be added first, since its position has to be kCustomIndex (0).
  addColor(tr("Custom..."), clBlack);
  for (const TNamedColor& c : NamedColors()) addColor(tr(c.Name), c.Color);
  SetSelected(clBlack);
  connect(this, qOverload<int>(&QComboBox::activated), this, &TColorBox::onActivated);
  picker_ = [this](TColor& color) {
    const QColor chosen = QColorDialog::getColor(ToQColor(color), this, tr("Color"));
    if (!chosen.isValid()) return false;
    color = RGBToColor(TRGB{std::uint8_t(chosen.red()), std::uint8_t(chosen.green()), std::uint8_t(chosen.blue())});
    return true;
  };
}

void TColorBox::addColor(const QString& name, TColor color) { addItem(swatch(color), name, QVariant::fromValue(uint(color))); }

TColor TColorBox::Selected() const {
  const int index = currentIndex();
  return index < 0 ? clBlack : TColor(itemData(index).toUInt());
}

void TColorBox::SetSelected(TColor color) {
  // The search skips the custom item, so a listed colour lands on its named item even when the
  // custom item holds the same value. The first match wins.
  for (int i = kCustomIndex + 1; i < count(); ++i) {
    if (TColor(itemData(i).toUInt()) == color) {
      setCurrentIndex(i);
      previousIndex_ = i;
      return;
    }
  }
  setCustomColor(color);
  setCurrentIndex(kCustomIndex);
  previousIndex_ = kCustomIndex;
}

void TColorBox::setCustomColor(TColor color) {
  setItemData(kCustomIndex, QVariant::fromValue(uint(color)));
  setItemIcon(kCustomIndex, swatch(color));
}

void TColorBox::onActivated(int index) {
  if (index == kCustomIndex) {
    // The custom item is already current here, so the picker starts from that item's stored
    // colour, not from the colour selected before. It edits a local copy, which is dropped on
    // cancel.
    TColor color = Selected();
    if (!picker_ || !picker_(color)) {
      // Cancelled: the colour selected before stays.
      setCurrentIndex(previousIndex_);
      return;
    }
    setCustomColor(color);
  }
  // Choosing the same named item again is no change, but the custom item counts as one each time,
  // because its colour may differ while its index stays 0.
  const bool changed = index != previousIndex_ || index == kCustomIndex;
  previousIndex_ = index;
  if (changed) emit colorChanged(Selected());
}

void TColorBox::RefreshSwatches() {
  for (int i = 0; i < count(); ++i) setItemIcon(i, swatch(TColor(itemData(i).toUInt())));
}

void TColorBox::changeEvent(QEvent* event) {
  // The icons are finished pixmaps and would keep the old system colours unless drawn again.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) RefreshSwatches();
  QComboBox::changeEvent(event);
}
