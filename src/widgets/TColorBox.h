#pragma once
// A drop-down list of colours, each shown with a swatch and its name:
// "Custom..." (opens a colour dialog; the colour chosen is then selected and
// shown in that item), the 16 standard colours, the extended colours, the
// system colours, "None" and "Default".
#include <QComboBox>
#include <functional>

#include "TColor.h"

class TColorBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TColorBox(QWidget* parent = nullptr);

  // The colour of the selected item (None: clNone, Default: clDefault).
  TColor Selected() const;
  // Selects the item of that colour; a colour the list lacks becomes the
  // custom item's colour.
  void SetSelected(TColor color);

  // The colour dialog, replaceable (tests): true with the colour chosen,
  // false when cancelled. It is handed the present colour.
  using ColorPicker = std::function<bool(TColor& color)>;
  void SetColorPicker(ColorPicker picker) { picker_ = std::move(picker); }

  static constexpr int kCustomIndex = 0;
  // Redraws the swatches (system colours follow the palette).
  void RefreshSwatches();

 signals:
  void colorChanged(TColor color);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void addColor(const QString& name, TColor color);
  void setCustomColor(TColor color);
  void onActivated(int index);

  ColorPicker picker_;
  int previousIndex_ = -1;
};
