/*
 * Checks drawing through a bitmap's canvas, where the brush colour fills rectangles and the pen
 * colour draws lines. The picture is turned into text with one mark per pixel and a slash after
 * each row, so one comparison covers both the painted pixels and those that must stay untouched.
 * The text shows neither colour nor alpha, so these are read separately.
 */
#include <gtest/gtest.h>

#include "TIEBitmap.h"

namespace {

// Marks which pixels differ from black.
std::string painted(const TIEBitmap& b) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) s += b.Pixels(x, y) == TRGB{} ? '.' : '#';
    s += '/';
  }
  return s;
}

TEST(TIECanvas, FillRectIncludesLeftAndTopOnly) {
  // Right and bottom are excluded: {1, 1, 3, 2} paints columns 1 and 2 of row 1.
  struct Case {
    TRect rect;
    const char* expect;
  };
  const Case cases[] = {
      {{1, 1, 3, 2}, "..../.##./..../"},
      {{2, 2, 2, 3}, "..../..../..../"},   // no width
      {{3, 1, 1, 2}, "..../..../..../"},   // reversed
      {{-5, -5, 1, 9}, "#.../#.../#.../"},  // clipped
  };
  for (TIEPixelFormat format : {ie1g, ie8g, ie16g, ie24RGB, ie48RGB}) {
    for (const Case& c : cases) {
      TIEBitmap b(4, 3, format);
      b.Canvas().Brush.Color = clWhite;
      b.Canvas().FillRect(c.rect);
      EXPECT_EQ(painted(b), c.expect) << format;
    }
  }
}

TEST(TIECanvas, PolylineJoinsThePointsWithBothEnds) {
  TIEBitmap b(5, 4, ie24RGB);
  b.Canvas().Pen.Color = clLime;
  b.Canvas().Polyline({{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}});
  EXPECT_EQ(painted(b), "#####/#...#/#...#/#####/");
  EXPECT_EQ(b.Pixels(4, 3), (TRGB{0, 255, 0}));
  TIEBitmap one(1, 1, ie24RGB);
  one.Canvas().Pen.Color = clWhite;
  // Segments without length still paint their point.
  one.Canvas().Polyline({{0, 0}, {0, 0}, {0, 0}});
  EXPECT_EQ(painted(one), "#/");
}

TEST(TIECanvas, DrawsSystemColoursAsTheirRgbAndLeavesAlpha) {
  TIEBitmap b(2, 1, ie24RGB);
  b.AddAlphaChannel(10);
  b.Canvas().Brush.Color = clBtnFace;
  b.Canvas().FillRect({0, 0, 2, 1});
  EXPECT_EQ(b.Pixels(1, 0), ColorToRGB(clBtnFace));
  EXPECT_EQ(b.AlphaScanline(0)[1], 10);
  b.Canvas().Brush.Color = clNone;  // drawn from its low 24 bits: white
  b.Canvas().FillRect({0, 0, 1, 1});
  EXPECT_EQ(b.Pixels(0, 0), (TRGB{255, 255, 255}));
}

}  // namespace
