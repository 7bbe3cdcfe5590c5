// IEConvertToThumbnail: the sizes it ends with, the border, the hard and soft
// shadows, the decided mends and the notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ImagingError.h"
#include "iexHelperFunctions.h"

namespace {

// Synthetic pictures go through convert(), which supplies the filter and these three colours, and
// the tests then look at the size, pixel format, pixels, alpha channel or notifications the bitmap
// ends with. The soft shadow is also tested alone through IEApplySoftShadow, and the last test
// holds IEThumbnailOf against the in-place conversion. Since convert() changes its argument, a
// test that needs the original pixels takes a copy first. The colours are distinct, so a pixel's
// value tells whether border, shadow, background or picture lies there.
constexpr TColor kBorder = 0x0000FF, kShadow = 0x404040, kBackground = 0xFFFFFF;

// A picture whose pixels all differ from the drawing colours.
TIEBitmap picture(int w, int h, TIEPixelFormat format = ie24RGB) {
  TIEBitmap b(w, h, format);
  // Green runs from 50 to 149 along the diagonals, so a shifted copy shows. In a 24-bit picture
  // pixel (10, 0) is {100, 60, 150}, a value the soft shadow test relies on.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, TRGB{100, std::uint8_t(50 + (x + y) % 100), 150});
  return b;
}

// The defaults ask for a plain fit into 150 x 116, so a test sets only what it examines. With
// shadow set, radius 0 selects the hard shadow and a larger radius the soft one; without shadow
// the radius has no effect on the size.
struct Options {
  int maxW = 150, maxH = 116;
  bool stretch = false, border = false, shadow = false;
  int radius = 0, offset = 0;
};

void convert(TIEBitmap& b, const Options& o) {
  IEConvertToThumbnail(b, o.maxW, o.maxH, o.stretch, rfLanczos3, o.border, kBorder, o.shadow, o.radius, o.offset,
                       kShadow, kBackground);
}

struct SizeCase {
  const char* what;
  int w, h;
  Options options;
  int expectW, expectH;
};

TEST(ThumbnailConversion, EndsWithTheSizesOfTheTable) {
  // The box shrinks by the shadow's offset before the fit, and the offset is added afterwards: 800
  // x 600 in 146 x 112 gives 146 x 109, which ends as 150 x 113.
  Options hard4;
  hard4.shadow = true;
  hard4.offset = 4;
  Options stretch;
  stretch.stretch = true;
  Options preview;
  // A negative limit leaves that side unbounded, so only the width decides: 300 x 1000 becomes 150
  // x 500.
  preview.maxH = -1;
  Options previewStretch = preview;
  previewStretch.stretch = true;
  // Large offsets use up the box. With 120 it is 30 x -4, the fit gives 30 x 22 and the result is
  // 150 x 142; with 150 no width is left, so the picture keeps its size and ends as 950 x 750.
  auto hard = [](int d) {
    Options o;
    o.shadow = true;
    o.offset = d;
    return o;
  };
  Options soft = hard(4);
  // The box becomes 127 x 93, the fit 124 x 93, and adding the margin gives 147 x 116.
  soft.radius = 3;  // margin 2 * 4 + 5 * 3 = 23
  Options softNoShadow;
  softNoShadow.radius = 3;
  const SizeCase cases[] = {
      {"wider picture", 300, 201, {}, 150, 100},
      {"extended product below the half", 800, 600, hard4, 150, 113},
      {"exact half to even", 1024, 768, hard4, 150, 114},
      {"box-sized picture", 150, 116, {}, 150, 116},
      {"box-sized picture, stretch", 150, 116, stretch, 150, 116},
      {"box-sized picture with shadow", 150, 116, hard4, 149, 116},
      {"small picture", 100, 80, {}, 100, 80},
      {"small picture, stretch", 100, 80, stretch, 145, 116},
      {"preview", 800, 600, preview, 150, 112},
      {"tall preview", 300, 1000, preview, 150, 500},
      {"narrow preview", 100, 1000, preview, 100, 1000},
      {"narrow preview, stretch", 100, 1000, previewStretch, 150, 1500},
      {"one column, fitted width 1", 1, 200, {}, 1, 200},
      {"one column, fitted width 0", 1, 300, {}, 1, 116},
      {"tiny picture with shadow", 2, 2, hard4, 6, 6},
      {"offset 0", 800, 600, hard(0), 150, 112},
      {"offset 150: no width left", 800, 600, hard(150), 950, 750},
      {"offset 120: width 30, no height limit", 800, 600, hard(120), 150, 142},
      {"negative offset acts as its magnitude", 800, 600, hard(-4), 150, 113},
      {"both limits negative: size kept", 800, 600, hard(200), 1000, 800},
      {"soft shadow", 800, 600, soft, 147, 116},
      {"blur radius without shadow", 800, 600, softNoShadow, 150, 112},
      {"empty picture", 0, 0, {}, 0, 0},
  };
  for (const SizeCase& c : cases) {
    // A fresh picture for each case, because the conversion works in place.
    TIEBitmap b = picture(c.w, c.h);
    convert(b, c.options);
    EXPECT_EQ(b.Width(), c.expectW) << c.what;
    EXPECT_EQ(b.Height(), c.expectH) << c.what;
  }
}

TEST(ThumbnailConversion, BorderCoversExactlyTheOutermostPixels) {
  // The narrow sizes are the edge cases: 1 x 1 and the single column are border throughout, and
  // both rows of 7 x 2 are outermost.
  for (const auto& size : std::vector<std::pair<int, int>>{{300, 201}, {1, 1}, {1, 300}, {7, 2}}) {
    // A grey source also shows that drawing a coloured border turns the bitmap into 24-bit RGB.
    TIEBitmap b = picture(size.first, size.second, ie8g);
    Options o;
    o.border = true;
    convert(b, o);
    ASSERT_EQ(b.PixelFormat(), ie24RGB);
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        const bool edge = x == 0 || y == 0 || x == b.Width() - 1 || y == b.Height() - 1;
        // Comparing the two truth values checks both directions: an edge pixel without the border
        // colour fails, and so does an inner pixel that has it.
        EXPECT_EQ(b.Pixels(x, y) == ColorToRGB(kBorder), edge) << x << "," << y << " of " << b.Width() << "x"
                                                               << b.Height();
      }
  }
}

TEST(ThumbnailConversion, HardShadowPaintsTheAddedAreaPixelByPixel) {
  // The picture is smaller than the offset, so the shadow, a 2 x 2 square moved by 4, stands clear
  // of it and the gap must be background.
  TIEBitmap b = picture(2, 2);
  const TIEBitmap before = b;
  Options o;
  o.shadow = true;
  o.offset = 4;
  convert(b, o);
  ASSERT_EQ(b.Width(), 6);
  ASSERT_EQ(b.Height(), 6);
  // S: shadow, B: background, P: the picture.
  const char* expected[] = {"PPBBBB", "PPBBBB", "BBBBBB", "BBBBBB", "BBBBSS", "BBBBSS"};
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const char want = expected[y][x];
      const TRGB got = b.Pixels(x, y);
      if (want == 'P') EXPECT_EQ(got, before.Pixels(x, y)) << x << "," << y;
      else EXPECT_EQ(got, ColorToRGB(want == 'S' ? kShadow : kBackground)) << x << "," << y;
    }
}

TEST(ThumbnailConversion, HardShadowLiesOutsideTheBorder) {
  TIEBitmap b = picture(300, 201);
  Options o;
  o.border = o.shadow = true;
  o.offset = 4;
  convert(b, o);
  ASSERT_EQ(b.Width(), 150);
  ASSERT_EQ(b.Height(), 102);  // 146 x 98 fitted, then 4 added
  // The framed picture fills columns 0 to 145 and rows 0 to 97. The shadow strips begin right
  // after it, at column 146 and row 98, and start 4 pixels down and 4 pixels in, which leaves
  // background in the two corners.
  EXPECT_EQ(b.Pixels(145, 50), ColorToRGB(kBorder));
  EXPECT_EQ(b.Pixels(146, 50), ColorToRGB(kShadow));
  EXPECT_EQ(b.Pixels(149, 3), ColorToRGB(kBackground));
  EXPECT_EQ(b.Pixels(149, 4), ColorToRGB(kShadow));
  EXPECT_EQ(b.Pixels(3, 101), ColorToRGB(kBackground));
  EXPECT_EQ(b.Pixels(4, 101), ColorToRGB(kShadow));
  EXPECT_EQ(b.Pixels(50, 97), ColorToRGB(kBorder));
  EXPECT_EQ(b.Pixels(50, 98), ColorToRGB(kShadow));
}

TEST(ThumbnailConversion, PixelFormatChangesOnlyForBorderOrShadow) {
  TIEBitmap plain = picture(300, 200, ie8g);
  convert(plain, {});
  EXPECT_EQ(plain.PixelFormat(), ie8g);
  EXPECT_EQ(plain.Width(), 150);

  // Offset and radius are both 0, so no pixel is added, yet asking for a shadow is enough to turn
  // 48-bit RGB into 24-bit.
  TIEBitmap zeroShadow = picture(100, 80, ie48RGB);
  zeroShadow.AddAlphaChannel(200);
  Options o;
  o.shadow = true;
  convert(zeroShadow, o);
  EXPECT_EQ(zeroShadow.PixelFormat(), ie24RGB);
  EXPECT_EQ(zeroShadow.Width(), 100);
  EXPECT_TRUE(zeroShadow.HasAlphaChannel());  // the hard path leaves alpha alone
}

TEST(ThumbnailConversion, SoftShadowGrowsByTheMarginAndDropsAlpha) {
  TIEBitmap b = picture(40, 20);
  b.AddAlphaChannel(255);
  for (int y = 0; y < 20; ++y) std::fill_n(b.AlphaScanline(y), 10, 0);  // a clear strip on the left
  // The sign of the offset is dropped in the margin. Half of the 16 goes on each side, so 40 x 20
  // becomes 56 x 36 with the picture starting at (8, 8).
  IEApplySoftShadow(b, 2, -3, kBackground, iespBottomRight, clBlack);  // M = 2 * 3 + 5 * 2 = 16
  ASSERT_EQ(b.Width(), 56);
  ASSERT_EQ(b.Height(), 36);
  EXPECT_FALSE(b.HasAlphaChannel());
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  // The picture is centred; the shadow falls 3 pixels right and down of it.
  EXPECT_EQ(b.Pixels(8 + 10, 8), (TRGB{100, 60, 150}));
  EXPECT_EQ(b.Pixels(8 + 1, 8 + 1), ColorToRGB(kBackground));  // clear, and casting no shadow
  EXPECT_EQ(b.Pixels(0, 0), ColorToRGB(kBackground));
  // The picture ends at column 47 and row 27, and its shadow reaches column 50 and row 30, so (49,
  // 29) lies in shadow and (6, 6) outside it. Black on white makes red alone a measure of
  // darkness; the loose bounds leave room for the blur.
  const int belowRight = b.Pixels(8 + 40 + 1, 8 + 20 + 1).r, aboveLeft = b.Pixels(8 - 2, 8 - 2).r;
  EXPECT_LT(belowRight, 200);
  EXPECT_GT(aboveLeft, belowRight + 40);
}

TEST(ThumbnailConversion, RefusesAHugeOffsetAndLeavesTheBitmapAlone) {
  TIEBitmap b = picture(800, 600);
  const TIEBitmap before = b;
  int changes = 0;
  b.OnChange = [&] { ++changes; };
  Options o;
  o.shadow = true;
  o.offset = 100000;
  EXPECT_THROW(convert(b, o), PictureTooLargeError);
  // A radius above 0 sends the same offset through the soft shadow, which must refuse it too. The
  // checks below cover both attempts, since both used the same bitmap.
  o.radius = 1;
  EXPECT_THROW(convert(b, o), PictureTooLargeError);
  EXPECT_EQ(b.Width(), 800);
  EXPECT_EQ(b.Height(), 600);
  EXPECT_EQ(b.Pixels(10, 10), before.Pixels(10, 10));
  EXPECT_EQ(changes, 0);
}

// Keeps the reasons in the order they arrive, so a missing, repeated or different notification
// shows when the list is compared.
struct RecordingOwner : IEBitmapOwner {
  std::vector<TIEUpdateReason> reasons;
  void BitmapUpdated(TIEUpdateReason reason) override { reasons.push_back(reason); }
};

TEST(ThumbnailConversion, NotifiesEvenWhenNothingChanged) {
  TIEBitmap b = picture(100, 80);
  RecordingOwner owner;
  b.SetOwner(&owner);
  bool changed = false;
  b.OnChange = [&] { changed = true; };
  // The picture already fits the box and nothing is drawn, but listeners are still told of an
  // edit, exactly once for the owner.
  convert(b, {});
  EXPECT_EQ(b.Width(), 100);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(b.Modified());
  EXPECT_EQ(owner.reasons, std::vector<TIEUpdateReason>{ieurImageEdited});
}

// The thumbnail made beside the picture is the in-place conversion's, pixel
// for pixel, and leaves the picture alone.
TEST(ThumbnailConversion, ThumbnailOfACopyEqualsTheConversionInPlace) {
  struct Case {
    const char* what;
    TIEPixelFormat format;
    int w, h;
    Options options;
    bool alpha;
  };
  Options border, hardShadow, softShadow, stretch;
  border.border = true;
  hardShadow.shadow = true, hardShadow.offset = 5;
  softShadow.shadow = true, softShadow.radius = 3, softShadow.offset = 2;
  stretch.stretch = true;
  const Case cases[] = {
      {"shrunk", ie24RGB, 400, 300, {}, false},       {"framed", ie24RGB, 400, 300, border, false},
      {"hard shadow", ie24RGB, 300, 400, hardShadow, false}, {"soft shadow", ie24RGB, 400, 300, softShadow, false},
      {"small, kept", ie24RGB, 60, 40, {}, false},    {"small, stretched", ie24RGB, 60, 40, stretch, false},
      {"grey", ie8g, 400, 300, {}, false},            {"grey, framed", ie8g, 400, 300, border, false},
      {"palette, framed", ie8p, 400, 300, border, false}, {"alpha", ie24RGB, 400, 300, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TIEBitmap source = picture(c.w, c.h, c.format);
    if (c.alpha) {
      source.AddAlphaChannel();
      // Each row gets its own alpha, wrapping to 0 at row 256, so rows mixed wrongly in the
      // vertical resampling would show.
      for (int y = 0; y < c.h; ++y) std::fill_n(source.AlphaScanline(y), c.w, std::uint8_t(y % 256));
    }
    const TIEBitmap before = source;
    const Options& o = c.options;
    const TIEBitmap made = IEThumbnailOf(source, o.maxW, o.maxH, o.stretch, rfLanczos3, o.border, kBorder, o.shadow,
                                         o.radius, o.offset, kShadow, kBackground);
    TIEBitmap inPlace = source;
    convert(inPlace, o);
    // These must stop the test on a mismatch, because the loop below walks both bitmaps by the
    // sizes of the first.
    ASSERT_EQ(made.Width(), inPlace.Width());
    ASSERT_EQ(made.Height(), inPlace.Height());
    ASSERT_EQ(made.PixelFormat(), inPlace.PixelFormat());
    ASSERT_EQ(made.HasAlphaChannel(), inPlace.HasAlphaChannel());
    for (int y = 0; y < made.Height(); ++y) {
      ASSERT_TRUE(std::equal(made.Scanline(y), made.Scanline(y) + made.RowStride(), inPlace.Scanline(y))) << y;
      if (made.HasAlphaChannel()) {
        ASSERT_TRUE(std::equal(made.AlphaScanline(y), made.AlphaScanline(y) + made.Width(), inPlace.AlphaScanline(y)));
      }
    }
    // The source is untouched.
    ASSERT_EQ(source.PixelFormat(), before.PixelFormat());
    ASSERT_EQ(source.Width(), before.Width());
    for (int y = 0; y < c.h; ++y)
      ASSERT_TRUE(std::equal(source.Scanline(y), source.Scanline(y) + source.RowStride(), before.Scanline(y)));
  }
}

}  // namespace
