// The strip widget driven as a user drives it: clicks, keys, touch, painting.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "SystemColors.h"
#include "TImageMView.h"
#include "WidgetTestSupport.h"

namespace {

// Shows a real strip and sends it clicks, keys, mouse moves and touches, then checks the
// selection, the scroll position and the painted pixels. Entries go into Model() and Update()
// makes the strip take them in; after that, CellRect() gives the viewport position used for both
// input and pixel checks. OnImageSelect appends to reported, so a test can tell selections made by
// the user, which are listed there, from those made by the program, which are not. Pixel checks
// grab the viewport, so the colours they expect depend on the style set up here.
class StripTest : public ::testing::Test, public WithApp {
 protected:
  void SetUp() override {
    // With the first argument false the grid has one column, so the rows follow the entry index.
    // Each row takes the 125 pixel thumbnail height plus an 8 pixel border, 133 in all.
    strip.SetModernStyling(false, 150, 125, true, false);
    strip.resize(202, 500);
    strip.OnImageSelect = [this](QObject* sender, int idx) {
      EXPECT_EQ(sender, &strip);
      reported.push_back(idx);
    };
    strip.show();
    // Painting and input tests need a window that is really on screen, so set-up waits for it and
    // fails if it never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
  }
  // The green value carries the entry index, so a painted pixel tells which entry it came from:
  // entry 1 is (0, 1, 255). From index 256 on the values repeat.
  void fill(int count) {
    for (int i = 0; i < count; ++i)
      strip.Model().AppendImage(SolidBitmap(300, 200, TRGB{0, std::uint8_t(i % 256), 255}), PageParams("p.tif", 300, 200));
    strip.Update();
  }
  // Clicks where the cell lies now and does not scroll first, so the cell's centre must already be
  // inside the viewport.
  void click(int idx) { QTest::mouseClick(strip.viewport(), Qt::LeftButton, {}, strip.CellRect(idx).center()); }
  void key(Qt::Key k) { QTest::keyClick(&strip, k); }

  TImageMView strip;
  std::vector<int> reported;
};

TEST_F(StripTest, ModernStylingAppliesTheLightSet) {
  const TImageMViewStyle& s = strip.Style();
  EXPECT_EQ(s.ThumbWidth, 150);
  EXPECT_EQ(s.ThumbHeight, 125);
  EXPECT_EQ(s.GridWidth, 1) << "not sized automatically";
  EXPECT_TRUE(s.Flat);
  EXPECT_EQ(s.Background, clWindow);
  EXPECT_EQ(s.ThumbnailsBackground, clNone);
  // The low byte of these colours is red and the high byte blue, so 0xFCEADA means red 0xDA, green
  // 0xEA and blue 0xFC.
  EXPECT_EQ(s.ThumbnailsBackgroundSelected, 0xFCEADAu);
  EXPECT_EQ(s.ThumbnailsBackgroundHover, 0xFFF3E5u);
  EXPECT_EQ(s.SelectedBorderColor, 0xCEA27Du);
  EXPECT_EQ(s.ThumbnailsBorderColor, clBtnFace);
  EXPECT_EQ(s.TextColor, clWindowText);
  EXPECT_EQ(s.TextMargin, 4);
  EXPECT_EQ(s.HorizBorder, 8);
  EXPECT_EQ(s.VertBorder, 8);
  EXPECT_EQ(s.ThumbnailGap, 0);
  EXPECT_TRUE(s.SoftShadow);
  EXPECT_DOUBLE_EQ(s.SoftShadowRadius, 2.0);
  EXPECT_EQ(s.SoftShadowOffsetX, 1);
  EXPECT_EQ(s.SoftShadowOffsetY, 1);
  EXPECT_EQ(s.SoftShadowIntensity, 50);
  EXPECT_FALSE(s.InternalBorder);
  EXPECT_FALSE(s.Frame3D);
  EXPECT_EQ(s.ThumbnailsBorderWidth, 0);
}

TEST_F(StripTest, ClicksReportOnlyANewSelection) {
  fill(3);
  strip.SetSelectedImage(0);
  click(2);
  click(2);  // the selected entry again: nothing
  click(1);
  EXPECT_EQ(reported, (std::vector<int>{2, 1}));
  EXPECT_EQ(strip.SelectedImage(), 1);
  // The first cell starts 8 pixels in, so (2, 2) hits no entry; such a click must neither clear
  // the selection nor report.
  QTest::mouseClick(strip.viewport(), Qt::LeftButton, {}, QPoint(2, 2));  // the border between cells
  EXPECT_EQ(strip.SelectedImage(), 1);
  EXPECT_EQ(reported.size(), 2u);
}

TEST_F(StripTest, SelectionKeysReportEachMoveOnce) {
  fill(10);
  strip.SetSelectedImage(0);
  key(Qt::Key_Down);
  key(Qt::Key_Right);
  key(Qt::Key_Up);
  key(Qt::Key_End);
  key(Qt::Key_End);   // already at the end: no move, no report
  key(Qt::Key_Down);  // past the end: nothing
  key(Qt::Key_Home);
  key(Qt::Key_PageDown);
  // 500 / 133 gives 3 whole rows, so Page Down from entry 0 reports entry 3.
  const int page = 500 / (125 + 8);  // rows that fit the strip's height
  EXPECT_EQ(reported, (std::vector<int>{1, 2, 1, 9, 0, page}));
  key(Qt::Key_PageUp);
  EXPECT_EQ(strip.SelectedImage(), 0);
  EXPECT_TRUE(strip.CellRect(strip.SelectedImage()).top() >= 0) << "the selected entry is scrolled into view";
}

TEST_F(StripTest, AutomaticGridMovesByRowsAndColumns) {
  strip.SetModernStyling(true, 150, 125, true, false);
  strip.resize(500, 500);
  fill(10);
  ASSERT_EQ(strip.ColumnCount(), 3);  // (500 - 8) / (150 + 8), the strip's scroll bar included
  strip.SetSelectedImage(0);
  // With three columns, Down goes from 0 to 3, Right to 4, Up back to 1 and Left to 0.
  key(Qt::Key_Down);
  key(Qt::Key_Right);
  key(Qt::Key_Up);
  key(Qt::Key_Left);
  EXPECT_EQ(reported, (std::vector<int>{3, 4, 1, 0}));
  // Entry 4 is in the second row and second column, one step from entry 0 each way: 150 + 8 across
  // and 125 + 8 down.
  EXPECT_EQ(strip.CellRect(4).topLeft() - strip.CellRect(0).topLeft(), QPoint(158, 133));
  click(5);
  EXPECT_EQ(strip.SelectedImage(), 5);
}

TEST_F(StripTest, ProgramSelectionsNeverReport) {
  QSignalSpy signal(&strip, &TImageMView::imageSelected);
  fill(5);
  strip.SetSelectedImage(3);
  strip.SetSelectedImage(0);
  // Clear drops the selection from 0 to -1, and even that change must stay silent.
  strip.Clear();
  EXPECT_EQ(strip.SelectedImage(), -1);
  EXPECT_EQ(strip.ImageCount(), 0);
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(signal.count(), 0);
  key(Qt::Key_Down);  // an empty strip has nothing to select
  EXPECT_TRUE(reported.empty());
}

TEST_F(StripTest, SelectedCellIsDrawnWithItsColours) {
  fill(2);
  strip.SetSelectedImage(1);
  const QImage shot = strip.viewport()->grab().toImage();
  const QRect selected = strip.CellRect(1), other = strip.CellRect(0);
  EXPECT_EQ(QColor(shot.pixel(selected.topLeft())), ToQColor(0xCEA27D)) << "selected border";
  // Two pixels in from the corner is past the border line but still outside the thumbnail, so the
  // cell's own background shows.
  EXPECT_EQ(QColor(shot.pixel(selected.left() + 2, selected.top() + 2)), ToQColor(0xFCEADA)) << "selected background";
  EXPECT_EQ(QColor(shot.pixel(other.left() + 2, other.top() + 2)), ToQColor(clWindow)) << "no cell background";
  EXPECT_EQ(QColor(shot.pixel(selected.center())), QColor(0, 1, 255)) << "the thumbnail itself";
}

TEST_F(StripTest, ShadowFollowsTheShapeOfATransparentPicture) {
  // An opaque square in the middle of a transparent picture.
  TIEBitmap picture = SolidBitmap(100, 100, TRGB{255, 0, 0});
  // The whole picture starts transparent, and the loop below makes only columns and rows 40 to 59
  // opaque.
  picture.AddAlphaChannel(0);
  for (int y = 40; y < 60; ++y)
    for (int x = 40; x < 60; ++x) picture.AlphaScanline(y)[x] = 255;
  strip.Model().AppendImage(picture, PageParams("a.png", 100, 100));
  strip.Update();
  const QImage shot = strip.viewport()->grab().toImage();
  const QPoint centre = strip.CellRect(0).center();
  const QColor window = ToQColor(clWindow);
  EXPECT_EQ(QColor(shot.pixel(centre)), QColor(255, 0, 0));
  // This point lies within the picture but well outside the square, so a shadow cast by the full
  // rectangle would darken it.
  EXPECT_EQ(QColor(shot.pixel(centre + QPoint(-35, 35))), window) << "no shadow box behind transparent parts";
  EXPECT_LT(QColor(shot.pixel(centre + QPoint(11, 11))).lightness(), window.lightness()) << "shadow beside the square";
}

TEST_F(StripTest, SoftShadowFallsBelowAndRightAndFadesWithinItsRadius) {
  strip.Model().AppendImage(SolidBitmap(300, 200, TRGB{0, 0, 255}), PageParams("p.tif", 300, 200));
  strip.Update();
  const QImage shot = strip.viewport()->grab().toImage();
  // The thumbnail's edges, found from its centre.
  const QPoint centre = strip.CellRect(0).center();
  auto isPicture = [&](QPoint p) { return QColor(shot.pixel(p)) == QColor(0, 0, 255); };
  ASSERT_TRUE(isPicture(centre));
  // Walks outwards while the colour is still pure blue, so the profiles start from the real drawn
  // edge and need not know how the thumbnail was scaled.
  QPoint lastRight = centre, lastBelow = centre;
  while (isPicture(lastRight + QPoint(1, 0))) lastRight += QPoint(1, 0);
  while (isPicture(lastBelow + QPoint(0, 1))) lastBelow += QPoint(0, 1);
  const QPoint corner(lastRight.x(), lastBelow.y());
  // Red of the pixels going out from the picture on a white strip: the
  // shadow's look (offset 1, radius 2, 50 %), within a small tolerance.
  struct Profile {
    const char* side;
    QPoint from, step;
    std::vector<int> red;
  };
  // On white, red falls with the shadow's strength: 179 is about 30 % black, 204 is 20 % and 230
  // is 10 %. The offset of 1 pushes the shadow right and down, so the left side gets one faint
  // pixel where the right gets three. The left edge is found by mirroring lastRight about the
  // centre.
  const Profile profiles[] = {
      {"right", lastRight, {1, 0}, {179, 204, 230, 255}},
      {"below", lastBelow, {0, 1}, {179, 204, 230, 255}},
      {"corner", corner, {1, 1}, {210, 235, 250, 255}},
      {"left", QPoint(2 * centre.x() - lastRight.x(), centre.y()), {-1, 0}, {230, 255, 255}},
  };
  constexpr int kTolerance = 10;
  for (const Profile& p : profiles)
    for (std::size_t i = 0; i < p.red.size(); ++i) {
      // Index 0 is the first pixel outside the picture, hence the i + 1 steps.
      const QPoint at = p.from + p.step * int(i + 1);
      EXPECT_NEAR(QColor(shot.pixel(at)).red(), p.red[i], kTolerance) << p.side << " +" << i + 1;
    }
}

TEST_F(StripTest, OnlyVisibleEntriesGetThumbnails) {
  fill(1000);
  // repaint() paints at once, whereas update() would only queue it and the cache could be counted
  // too early.
  strip.viewport()->repaint();
  int cached = 0;
  for (int i = 0; i < 1000; ++i) cached += strip.Model().HasCachedThumbnail(i) ? 1 : 0;
  EXPECT_GT(cached, 0);
  // Rows are 133 pixels high in a strip of 500, so even with partly visible rows at both ends no
  // more than five can show.
  EXPECT_LE(cached, 5);
  strip.verticalScrollBar()->setValue(strip.verticalScrollBar()->maximum());
  strip.viewport()->repaint();
  EXPECT_TRUE(strip.Model().HasCachedThumbnail(999));
  EXPECT_FALSE(strip.Model().HasCachedThumbnail(500));
}

TEST_F(StripTest, WriteBackRedrawsTheEntryFromItsNewPicture) {
  fill(1);
  // Paints the blue picture first, so that an old thumbnail exists which the write-back has to
  // replace.
  strip.viewport()->repaint();
  TIEBitmap* copy = strip.GetTIEBitmap(0);
  *copy = SolidBitmap(40, 30, TRGB{255, 0, 0});
  // Passing true writes the edited copy back to the entry.
  strip.ReleaseBitmap(0, true);
  strip.viewport()->repaint();
  const QImage shot = strip.viewport()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(strip.CellRect(0).center())), QColor(255, 0, 0));
}

TEST_F(StripTest, HoverHighlightsTheCellUnderTheMouse) {
  fill(2);
  QTest::mouseMove(strip.viewport(), strip.CellRect(1).topLeft() + QPoint(3, 3));
  EXPECT_EQ(strip.HoverImage(), 1);
  const QImage shot = strip.viewport()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(strip.CellRect(1).topLeft() + QPoint(2, 2))), ToQColor(0xFFF3E5));
}

TEST_F(StripTest, HoverFollowsTheEntriesWhenTheStripScrollsUnderAStillMouse) {
  fill(20);
  QTest::mouseMove(strip.viewport(), strip.CellRect(1).center());
  ASSERT_EQ(strip.HoverImage(), 1);
  // Scrolls by the distance between entries 1 and 3, two rows or 266 pixels, which puts entry 3
  // exactly where entry 1 was. No mouse event is sent, so the hover must be worked out again from
  // the scroll itself.
  strip.verticalScrollBar()->setValue(strip.verticalScrollBar()->value() + strip.CellRect(3).top() - strip.CellRect(1).top());
  EXPECT_EQ(strip.HoverImage(), 3);
  strip.viewport()->repaint();
  const QImage shot = strip.viewport()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(strip.CellRect(3).topLeft() + QPoint(2, 2))), ToQColor(0xFFF3E5))
      << "the entry now under the mouse is lit";
}

TEST_F(StripTest, TouchPansAndTapSelects) {
  fill(20);
  strip.Gestures().Pan.Enabled = true;
  QPointingDevice* device = QTest::createTouchDevice();
  const QPoint start(100, 400);
  // Each touchEvent() temporary sends its event when it is destroyed at the end of the statement,
  // so press, move and release arrive one after another.
  QTest::touchEvent(strip.viewport(), device).press(0, start);
  QTest::touchEvent(strip.viewport(), device).move(0, start - QPoint(0, 150));
  QTest::touchEvent(strip.viewport(), device).release(0, start - QPoint(0, 150));
  EXPECT_EQ(strip.verticalScrollBar()->value(), 150);
  EXPECT_TRUE(reported.empty()) << "a pan is not a tap";
  // The cell is looked up after the pan, since scrolling by 150 has moved it within the viewport.
  const QPoint cell = strip.CellRect(3).center();
  QTest::touchEvent(strip.viewport(), device).press(0, cell);
  QTest::touchEvent(strip.viewport(), device).release(0, cell);
  EXPECT_EQ(reported, (std::vector<int>{3}));
}

}  // namespace
