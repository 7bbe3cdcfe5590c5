#pragma once
// The strip: a grid (normally one column) of thumbnails of the model's
// entries. Thumbnails are made only for the cells that are painted, and
// cached by the model. The user's own selections (a click on an entry that is
// not selected, the selection keys) raise OnImageSelect; the program's
// selections (SetSelectedImage, loading, Clear) never do.
#include <QAbstractScrollArea>
#include <QImage>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "TColor.h"
#include "TGestures.h"
#include "TIEBitmap.h"
#include "TImageMIO.h"
#include "TImageMViewModel.h"
#include "TTouchPan.h"

// The strip's look. The defaults are the stored form's values; SetModernStyling
// applies the modern set.
struct TImageMViewStyle {
  int ThumbWidth = 100;
  int ThumbHeight = 100;
  int GridWidth = 1;  // columns; 0: as many as fit the width
  int HorizBorder = 4;
  int VertBorder = 4;
  int TextMargin = 0;
  int ThumbnailsBorderWidth = 0;
  int ThumbnailGap = 6;  // between a thumbnail's picture and its cell
  bool Flat = false;
  bool InternalBorder = false;
  bool Frame3D = false;
  bool TextBackgroundClear = false;
  TColor Background = clBtnFace;
  TColor ThumbnailsBackground = clBtnFace;  // clNone: cells show the strip background
  TColor ThumbnailsBackgroundSelected = clBtnFace;
  TColor ThumbnailsBackgroundHover = clNone;
  TColor SelectedBorderColor = clHighlight;
  TColor ThumbnailsBorderColor = clBtnShadow;
  TColor TextColor = clWindowText;
  bool SoftShadow = false;
  double SoftShadowRadius = 0.0;
  int SoftShadowOffsetX = 0;
  int SoftShadowOffsetY = 0;
  int SoftShadowIntensity = 0;  // percent
};

class TImageMView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TImageMView(QWidget* parent = nullptr);
  ~TImageMView() override;

  TImageMViewModel& Model() { return model_; }
  TImageMIO& MIO() { return mio_; }

  int ImageCount() const { return model_.ImageCount(); }
  int SelectedImage() const { return model_.SelectedImage(); }
  // The program's selection: highlights the entry, raises no OnImageSelect.
  void SetSelectedImage(int idx);
  // Removes every entry; nothing is selected.
  void Clear();
  // Redraws with the present entries.
  void Update();

  // Applies the modern look: thumbnail size (when either side is non-zero,
  // dropping the cached thumbnails), automatic column count when
  // bAutoGridWidth, the soft shadow as bSoftShadow says, and the light or
  // dark colour set.
  void SetModernStyling(bool bAutoGridWidth, int iThumbWidth, int iThumbHeight, bool bSoftShadow,
                        bool DarkColors);
  const TImageMViewStyle& Style() const { return style_; }

  TIEBitmap* GetTIEBitmap(int idx, bool FullResolution = false) {
    return model_.GetTIEBitmap(idx, FullResolution);
  }
  void ReleaseBitmap(int idx, bool saveChanges) { model_.ReleaseBitmap(idx, saveChanges); }
  // The same lending as a lease (TImageMViewModel::Lend).
  TPictureLease Lend(int idx, bool saveOnExit = false) { return model_.Lend(idx, saveOnExit); }

  TGestures& Gestures() { return gestures_; }

  // The user selected entry idx (Sender is this strip).
  std::function<void(QObject* Sender, int idx)> OnImageSelect;

  // Geometry, in viewport coordinates at the present scroll position.
  QRect CellRect(int idx) const;
  int IndexAt(QPoint viewportPos) const;  // -1 outside every cell
  int HoverImage() const { return hover_; }
  int ColumnCount() const;
  // Scrolls so that the entry's cell is fully visible.
  void EnsureVisible(int idx);

 signals:
  // Raised with OnImageSelect, for the user's selections only.
  void imageSelected(int idx);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  int rowCount() const;
  int rowPitch() const;
  int columnPitch() const;
  int visibleRows() const;
  void updateScrollBars();
  void userSelect(int idx);
  int keyTarget(int key) const;
  void paintCell(QPainter& painter, int idx);
  QRect pictureBox(const QRect& cell) const;
  QSize thumbnailBox() const;
  void publishThumbnailBox();
  void makeMissingThumbnails(const std::vector<int>& indexes);
  bool handleTouch(QEvent* event);
  void setHover(int idx);
  const QImage& shadowFor(const QImage& thumbnail, qreal ratio);

  TImageMViewModel model_;
  TImageMIO mio_{model_};
  TImageMViewStyle style_;
  TGestures gestures_;
  int hover_ = -1;
  QPoint hoverPos_;  // the mouse in viewport coordinates while it is over the strip
  TTouchPan touchPan_;  // a touch that barely moves is a tap: it selects
  // Soft shadows by the cache key of the thumbnail they fall from, or by the
  // size of an opaque one.
  std::unordered_map<qint64, QImage> shadows_;
};
