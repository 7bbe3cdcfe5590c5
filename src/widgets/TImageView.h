#pragma once
// A scrollable view of one picture: the main view and the preview. It owns its
// bitmap (and is that bitmap's owner, so UpdateOwner refreshes it), paints the
// area around the picture in its background colour, zooms, fits, scrolls,
// pans by mouse drag and touch, pinch-zooms, and carries a single-picture I/O
// object attached to its bitmap.
#include <QAbstractScrollArea>
#include <QImage>
#include <memory>
#include <optional>

#include "TColor.h"
#include "TGestures.h"
#include "TIEBitmap.h"
#include "TTouchPan.h"

class TImageIO;

class TImageView : public QAbstractScrollArea, public IEBitmapOwner {
  Q_OBJECT
 public:
  explicit TImageView(QWidget* parent = nullptr);
  ~TImageView() override;

  // The picture shown. After editing it call Update() (or UpdateOwner).
  TIEBitmap* IEBitmap() { return &bitmap_; }
  // The I/O object on the view's picture; it has no current picture while the
  // view is empty (after Blank), so that a save then refuses.
  TImageIO& IO();

  TColor Background() const { return background_; }
  void SetBackground(TColor color);

  // 1 x 1 pixel of the background colour, marked empty.
  void Blank();
  // Keeps the picture's size, fills it with the background colour, removes
  // its alpha channel and repaints. Emptiness is left as it was.
  void Clear();
  // Removes the alpha channel; with Merge the pixels are first blended onto
  // the background colour by their alpha (the picture becomes 24-bit RGB).
  void RemoveAlphaChannel(bool Merge = false);
  bool IsEmpty() const { return empty_; }
  // Repaints after the bitmap changed; a bitmap with pixels makes the view
  // non-empty.
  void Update();

  // Unless the picture is under 2 pixels wide or high: the zoom at which the
  // whole picture fits the view. StretchSmall lets that zoom exceed 100 for
  // pictures smaller than the view. Cropping (0..1) moves the zoom from
  // "whole picture visible" (0) towards "view filled" (1). The picture is
  // fitted again whenever the view is resized, until the zoom is set otherwise.
  void Fit(bool StretchSmall = true, double Cropping = 0.0);
  double Zoom() const { return zoom_; }  // percent
  void SetZoom(double percent);

  TGestures& Gestures() { return gestures_; }

  // Where the picture lands in the viewport at the present zoom and scroll
  // (centred on an axis where it is smaller than the view; a new picture
  // larger than the view starts scrolled to its centre).
  QRect PictureRect() const;

  void BitmapUpdated(TIEUpdateReason reason) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QSize displayedSize() const;
  void updateScrollBars();
  void zoomAround(double percent, QPointF viewportAnchor);
  const QImage& displayImage();
  void dropImageCache();
  bool handleTouch(QEvent* event);

  TIEBitmap bitmap_;
  std::unique_ptr<TImageIO> io_;
  TColor background_ = clBtnFace;
  double zoom_ = 100.0;
  // The last Fit, while no other zoom was set since.
  struct FitRequest {
    bool stretchSmall;
    double cropping;
  };
  std::optional<FitRequest> fitted_;
  bool empty_ = true;
  TGestures gestures_;

  // Converted picture, valid until the bitmap changes; and a copy scaled to
  // the displayed size, valid until the zoom or the bitmap changes.
  QSize shownSize_;  // the picture size the scroll position was last centred for
  QImage image_;
  QImage scaledImage_;
  double scaledZoom_ = 0.0;

  // Mouse-drag panning.
  bool dragging_ = false;
  QPoint dragStart_;
  QPoint dragScrollStart_;
  TTouchPan touchPan_;
  // Pinch zooming: distance and zoom at the start of the two-finger touch.
  double pinchStartDistance_ = 0.0;
  double pinchStartZoom_ = 100.0;
};
