// The picture view: fit, zoom, scrolling, panning, clearing and its I/O object.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <cstdlib>
#include <QTest>

#include "SystemColors.h"
#include "TImageIO.h"
#include "TImageView.h"
#include "WidgetTestSupport.h"

namespace {

// Checks how the view places, zooms, scrolls and paints one picture, and how Clear, Blank and
// RemoveAlphaChannel change it. A test assigns a bitmap to IEBitmap() and calls Update(), which
// makes the view take in the new size and content; zoom and scroll positions are set after that.
// Geometry is read from PictureRect() in viewport coordinates, and colours from a grab of the
// viewport. The expected numbers rely on a 400 x 300 viewport, which is why the fixture removes
// the frame.
class ViewTest : public ::testing::Test, public WithApp {
 protected:
  void SetUp() override {
    view.setFrameShape(QFrame::NoFrame);
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }
  // Replaces the bitmap's content, not the bitmap object, and then tells the view. The zoom is not
  // set here, so tests that depend on it call SetZoom or Fit themselves.
  void show(int width, int height, TRGB colour = TRGB{10, 20, 30}) {
    view.IEBitmap()->Assign(SolidBitmap(width, height, colour));
    view.Update();
  }
  TImageView view;
};

struct FitCase {
  int width, height;
  bool stretchSmall;
  double zoom;
};

TEST_F(ViewTest, FitTakesTheSmallerRatio) {
  // The zoom is the smaller of 400 / width and 300 / height, in percent. For 800 x 300 that is
  // min(0.5, 1), so 50; for 100 x 50 it is min(4, 6), so 400.
  const FitCase cases[] = {
      {800, 300, true, 50.0},    // width decides
      {400, 600, true, 50.0},    // height decides
      {100, 50, true, 400.0},    // enlarged past 100 percent
      {100, 50, false, 100.0},   // ... unless small pictures keep their size
      {400, 300, true, 100.0},   // exactly the view
  };
  for (const FitCase& c : cases) {
    show(c.width, c.height);
    // Starts from a zoom that no case expects, so a Fit that did nothing would fail.
    view.SetZoom(33.0);
    view.Fit(c.stretchSmall, 0.0);
    EXPECT_DOUBLE_EQ(view.Zoom(), c.zoom) << c.width << " x " << c.height;
    const QRect shown = view.PictureRect();
    EXPECT_TRUE(view.viewport()->rect().contains(shown)) << "the whole picture is visible";
  }
}

TEST_F(ViewTest, PicturesUnderTwoPixelsKeepTheirZoom) {
  // One side below two pixels is enough: Fit then leaves the zoom of 250 as it was, even if the
  // other side is 500.
  for (QSize size : {QSize(1, 500), QSize(500, 1), QSize(1, 1)}) {
    show(size.width(), size.height());
    view.SetZoom(250.0);
    view.Fit(true, 0.0);
    EXPECT_DOUBLE_EQ(view.Zoom(), 250.0);
  }
}

TEST_F(ViewTest, SmallPictureIsCentredAndLargeOneScrolls) {
  show(100, 50);
  view.SetZoom(100.0);
  // The spare room is halved: (400 - 100) / 2 = 150 across and (300 - 50) / 2 = 125 down.
  EXPECT_EQ(view.PictureRect(), QRect(150, 125, 100, 50));
  EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);

  show(1000, 800);
  view.SetZoom(100.0);
  EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(view.verticalScrollBar()->maximum(), 0);
  view.Fit(true, 0.0);
  EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << "a fitted picture needs no scroll bars";
}

TEST_F(ViewTest, FittedLargePictureIsDrawnWhole) {
  TIEBitmap picture(2000, 1000, ie24RGB);
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 2000; ++x) picture.SetPixel(x, y, x < 1000 ? TRGB{255, 0, 0} : TRGB{0, 0, 255});
  view.IEBitmap()->Assign(picture);
  view.SetBackground(0x00FF00);
  view.Update();
  view.Fit(true, 0.0);
  EXPECT_DOUBLE_EQ(view.Zoom(), 20.0);
  // Width decides: 400 / 2000 gives 20 %, so the picture is 400 x 200 and starts at (300 - 200) /
  // 2 = 50. Rows 20 and 280 below are therefore background.
  EXPECT_EQ(view.PictureRect(), QRect(0, 50, 400, 200));
  const QImage shot = view.viewport()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(5, 150)), QColor(255, 0, 0));
  EXPECT_EQ(QColor(shot.pixel(395, 150)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(shot.pixel(200, 20)), QColor(0, 255, 0)) << "background above";
  EXPECT_EQ(QColor(shot.pixel(200, 280)), QColor(0, 255, 0)) << "and below";
}

TEST_F(ViewTest, NewLargerPictureStartsCentred) {
  view.SetZoom(100.0);
  show(1000, 800);
  QCoreApplication::processEvents();  // the scroll bars take their place
  const QRect shown = view.PictureRect(), area = view.viewport()->rect();
  // One pixel of slack allows for rounding when a size or a scroll range is odd.
  EXPECT_LE(std::abs(shown.center().x() - area.center().x()), 1);
  EXPECT_LE(std::abs(shown.center().y() - area.center().y()), 1);
}

TEST_F(ViewTest, WithoutScrollBarsALargePictureIsCroppedEvenly) {
  // As an inset preview shows a thumbnail taller than its box.
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.SetZoom(100.0);
  show(400, 340);
  EXPECT_EQ(view.viewport()->size(), QSize(400, 300)) << "no room lost to bars";
  // The 40 pixels that do not fit are split evenly: (300 - 340) / 2 = -20, so 20 are cut at the
  // top and 20 at the bottom.
  EXPECT_EQ(view.PictureRect(), QRect(0, -20, 400, 340));
}

TEST_F(ViewTest, MouseDragPans) {
  show(1000, 800);
  view.SetZoom(100.0);
  // A large picture starts centred, so both bars go to 0 first; the values after the drag then
  // equal the distance moved.
  view.horizontalScrollBar()->setValue(0);
  view.verticalScrollBar()->setValue(0);
  QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(200, 200));
  QTest::mouseMove(view.viewport(), QPoint(150, 170));
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(150, 170));
  // Moving the mouse 50 left and 30 up pulls the picture along, which raises the bars by the same
  // amounts.
  EXPECT_EQ(view.horizontalScrollBar()->value(), 50);
  EXPECT_EQ(view.verticalScrollBar()->value(), 30);
}

TEST_F(ViewTest, OneFingerPansBothAxes) {
  show(1000, 800);
  view.SetZoom(100.0);
  view.Gestures().Pan.Enabled = true;
  view.horizontalScrollBar()->setValue(0);
  view.verticalScrollBar()->setValue(0);
  QPointingDevice* device = QTest::createTouchDevice();
  QTest::touchEvent(view.viewport(), device).press(0, QPoint(200, 200));
  // This small move must not start a pan, yet its 4 and 2 pixels must not be lost: the end values
  // are 50 and 30 from the press point, not 46 and 28 from here.
  QTest::touchEvent(view.viewport(), device).move(0, QPoint(196, 198));  // within the tap slop
  QTest::touchEvent(view.viewport(), device).move(0, QPoint(150, 170));
  QTest::touchEvent(view.viewport(), device).release(0, QPoint(150, 170));
  EXPECT_EQ(view.horizontalScrollBar()->value(), 50) << "the content follows the finger from where it touched";
  EXPECT_EQ(view.verticalScrollBar()->value(), 30);
}

TEST_F(ViewTest, PinchZooms) {
  show(200, 200);
  view.SetZoom(100.0);
  view.Gestures().Zoom.Enabled = true;
  QPointingDevice* device = QTest::createTouchDevice();
  QTest::touchEvent(view.viewport(), device).press(0, QPoint(150, 150)).press(1, QPoint(250, 150));
  // The fingers go from 100 to 200 pixels apart, so the zoom doubles from 100 to 200.
  QTest::touchEvent(view.viewport(), device).move(0, QPoint(100, 150)).move(1, QPoint(300, 150));
  QTest::touchEvent(view.viewport(), device).release(0, QPoint(100, 150)).release(1, QPoint(300, 150));
  EXPECT_NEAR(view.Zoom(), 200.0, 0.01);
}

TEST_F(ViewTest, ClearKeepsTheSizeFilledWithTheBackground) {
  // Starts from an ie8g picture with an alpha channel, so Clear has to give up both to show plain
  // green.
  TIEBitmap picture = SolidBitmap(30, 20, TRGB{1, 2, 3}, ie8g);
  picture.AddAlphaChannel(7);
  view.IEBitmap()->Assign(picture);
  view.Update();
  view.SetBackground(0x00FF00);
  view.Clear();
  const TIEBitmap& cleared = *view.IEBitmap();
  EXPECT_EQ(cleared.Width(), 30);
  EXPECT_EQ(cleared.Height(), 20);
  EXPECT_FALSE(cleared.HasAlphaChannel());
  EXPECT_EQ(cleared.Pixels(0, 0), (TRGB{0, 255, 0}));
  EXPECT_EQ(cleared.Pixels(29, 19), (TRGB{0, 255, 0}));
  const QImage shot = view.viewport()->grab().toImage();
  // One point at the picture's centre and one near the view's corner: the cleared picture can't be
  // told from its surroundings.
  EXPECT_EQ(QColor(shot.pixel(200, 150)), QColor(0, 255, 0));
  EXPECT_EQ(QColor(shot.pixel(5, 5)), QColor(0, 255, 0));
}

TEST_F(ViewTest, RemoveAlphaChannelMergesOntoTheBackground) {
  TIEBitmap picture = SolidBitmap(4, 1, TRGB{200, 100, 0});
  picture.AddAlphaChannel(255);
  const std::uint8_t alphas[] = {255, 128, 0, 51};
  for (int x = 0; x < 4; ++x) picture.AlphaScanline(0)[x] = alphas[x];
  view.IEBitmap()->Assign(picture);
  view.SetBackground(0xFFFFFF);
  view.RemoveAlphaChannel(true);
  const TIEBitmap& merged = *view.IEBitmap();
  EXPECT_FALSE(merged.HasAlphaChannel());
  EXPECT_EQ(merged.Pixels(0, 0), (TRGB{200, 100, 0}));
  // Each channel is (colour * alpha + background * (255 - alpha)) / 255. With alpha 128 on white,
  // red is (200 * 128 + 255 * 127) / 255 = 227. Alpha 51 is one fifth, so red below is 40 + 204 =
  // 244.
  EXPECT_EQ(merged.Pixels(1, 0), (TRGB{227, 177, 127}));
  EXPECT_EQ(merged.Pixels(2, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(merged.Pixels(3, 0), (TRGB{244, 224, 204}));
  // The merge above has already removed the alpha channel, so the second half needs the original
  // picture again. Pixel 2 has alpha 0 and shows the difference best: white when merged, its own
  // colour when not.
  view.IEBitmap()->Assign(picture);
  view.RemoveAlphaChannel(false);
  EXPECT_EQ(view.IEBitmap()->Pixels(2, 0), (TRGB{200, 100, 0})) << "without Merge the colours stay";
}

TEST_F(ViewTest, BackgroundSurroundsThePicture) {
  show(50, 50, TRGB{255, 0, 0});
  view.SetZoom(100.0);
  // Red is the low byte in these colours and the high byte in TRGB's first place, so this is the
  // opposite end from the red picture.
  view.SetBackground(0xFF0000);  // blue
  const QImage shot = view.viewport()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(200, 150)), QColor(255, 0, 0));
  EXPECT_EQ(QColor(shot.pixel(10, 10)), QColor(0, 0, 255));
}

TEST_F(ViewTest, BlankViewHasNoCurrentPictureToSave) {
  view.SetBackground(clWindow);
  view.Blank();
  EXPECT_TRUE(view.IsEmpty());
  // A blank view still owns a 1 x 1 bitmap in the background colour, so IEBitmap() can be used;
  // IsEmpty() and the null AttachedBitmap() are what mark it as having no picture.
  EXPECT_EQ(view.IEBitmap()->Width(), 1);
  EXPECT_EQ(view.IEBitmap()->Pixels(0, 0), ColorToRGB(clWindow));
  EXPECT_EQ(view.IO().AttachedBitmap(), nullptr);
  // Assigning a picture ends the empty state and attaches the view's own bitmap to the I/O object.
  show(5, 5);
  EXPECT_FALSE(view.IsEmpty());
  EXPECT_EQ(view.IO().AttachedBitmap(), view.IEBitmap());
  view.Clear();
  EXPECT_FALSE(view.IsEmpty()) << "Clear leaves the emptiness alone";
}

TEST_F(ViewTest, OwnerHookRepaintsAfterEditing) {
  show(50, 50, TRGB{0, 0, 0});
  view.SetZoom(100.0);
  // Paints the black picture first, so that anything the view keeps from that paint would show up
  // as stale below.
  view.viewport()->repaint();
  view.IEBitmap()->Assign(SolidBitmap(50, 50, TRGB{255, 255, 0}));
  // Stands in for view.Update(): the bitmap itself tells its owner that it was edited, and the
  // next paint must use the new pixels.
  view.IEBitmap()->UpdateOwner(ieurImageEdited);
  const QImage shot = view.viewport()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(200, 150)), QColor(255, 255, 0)) << "no stale picture is painted";
}

}  // namespace
