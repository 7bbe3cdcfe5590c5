// The one rule of every decoder's shrink-on-load: how small a picture may be
// decoded for a box and still hold the picture fitted into it.
#include <gtest/gtest.h>

#include <cstdint>

#include "Shrink.h"

namespace {

TEST(LeastLoadSize, IsTheFittedSizeRoundedUpOrTheFullSize) {
  struct Case {
    std::int64_t width, height;
    int boxWidth, boxHeight;
    std::int64_t leastWidth, leastHeight;
  } cases[] = {
      {6000, 4000, 150, 116, 150, 100},            // the width limits, an exact fit
      {1001, 1000, 150, 116, 117, 116},            // the height limits, its width rounded up
      {4000, 6000, 150, 116, 78, 116},             // upright: 77.33 rounded up
      {3, 300000, 100, 100, 1, 100},               // a sliver keeps a pixel
      {150, 100, 150, 116, 150, 100},              // fitting would enlarge: the full size
      {151, 100, 150, 116, 151, 100},              // a side that would not shrink: the full size
      {152, 102, 150, 116, 150, 101},              // both shrink
      {640, 480, 0, 0, 640, 480},                  // no box
      {1 << 20, 1 << 20, 1 << 30, 1, 1, 1},        // no overflow in the cross products
  };
  for (const Case& c : cases) {
    const TLoadSize least = LeastLoadSize(c.width, c.height, c.boxWidth, c.boxHeight);
    EXPECT_EQ(least.Width, c.leastWidth) << c.width << "x" << c.height << " into " << c.boxWidth << "x" << c.boxHeight;
    EXPECT_EQ(least.Height, c.leastHeight) << c.width << "x" << c.height << " into " << c.boxWidth << "x"
                                           << c.boxHeight;
  }
}

// What a decode of the least size gives always holds the thumbnail that
// ShrinkInside fits from the full size.
TEST(LeastLoadSize, NeverFallsShortOfTheThumbnail) {
  for (int width = 1; width <= 400; width += 7)
    for (int height = 1; height <= 400; height += 11)
      for (const int box : {16, 100, 150}) {
        const TLoadSize least = LeastLoadSize(width, height, box, box * 3 / 4);
        const TFittedSize thumbnail = ShrinkInside(width, height, box, box * 3 / 4);
        ASSERT_GE(least.Width, thumbnail.Width) << width << "x" << height << " box " << box;
        ASSERT_GE(least.Height, thumbnail.Height) << width << "x" << height << " box " << box;
        ASSERT_LE(least.Width, width);
        ASSERT_LE(least.Height, height);
      }
}

// A decoder that scales freely gives twice the least size, unless that is not smaller than the picture.
TEST(ScaledLoadSize, IsTwiceTheLeastSizeOrTheFullSize) {
  EXPECT_EQ(ScaledLoadSize(2000, 1333, 100, 100).Width, 200);
  EXPECT_EQ(ScaledLoadSize(2000, 1333, 100, 100).Height, 134);  // twice 67, rounded up from 66.65
  EXPECT_EQ(ScaledLoadSize(180, 120, 100, 100).Width, 180);     // 200 x 134 would be larger: no scaling
  EXPECT_EQ(ScaledLoadSize(180, 120, 100, 100).Height, 120);
  EXPECT_EQ(ScaledLoadSize(640, 480, 0, 0).Width, 640);
}

}  // namespace
