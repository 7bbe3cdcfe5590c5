// TIEBitmap::Resample: sizes, invariants of every filter, alpha weighting and
// independence from the number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ImagingError.h"
#include "ParallelFor.h"
#include "ResampleFilters.h"
#include "TIEBitmap.h"

namespace {

// Relies on the filter values running from 0 without gaps, so a filter added within the count is
// tested too.
std::vector<TResampleFilter> allFilters() {
  std::vector<TResampleFilter> filters;
  for (int f = 0; f < kResampleFilterCount; ++f) filters.push_back(TResampleFilter(f));
  return filters;
}

// The same seed gives the same picture. In ie8p the random bytes are palette indexes.
TIEBitmap noise(int w, int h, TIEPixelFormat format, unsigned seed) {
  TIEBitmap b(w, h, format);
  std::mt19937 random(seed);
  for (int y = 0; y < h; ++y)
    for (std::size_t i = 0; i < b.RowStride(); ++i) b.Scanline(y)[i] = std::uint8_t(random());
  return b;
}

// Sizes and formats are compared first, so one stride is valid for both pictures in the memcmp.
// Palettes are not compared; the callers pass 24-bit pictures.
bool samePicture(const TIEBitmap& a, const TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  if (a.HasAlphaChannel() != b.HasAlphaChannel()) return false;
  for (int y = 0; y < a.Height(); ++y) {
    if (std::memcmp(a.Scanline(y), b.Scanline(y), a.RowStride()) != 0) return false;
    if (a.HasAlphaChannel() && std::memcmp(a.AlphaScanline(y), b.AlphaScanline(y), std::size_t(a.Width())) != 0)
      return false;
  }
  return true;
}

// The steps build on each other: b goes from 40 x 30 to 40 x 12 and then to 7 x 12, so each 0 must
// keep the size left by the step before.
TEST(Resample, SizeRules) {
  TIEBitmap b = noise(40, 30, ie24RGB, 1);
  const TIEBitmap original = b;
  b.Resample(40, 30, rfLanczos3);
  EXPECT_TRUE(samePicture(b, original));  // equal size: unchanged
  b.Resample(0, 0, rfLanczos3);
  EXPECT_TRUE(samePicture(b, original));
  b.Resample(0, 12, rfLanczos3);  // 0 keeps the width
  EXPECT_EQ(b.Width(), 40);
  EXPECT_EQ(b.Height(), 12);
  b.Resample(7, 0, rfTriangle);  // and the height
  EXPECT_EQ(b.Width(), 7);
  EXPECT_EQ(b.Height(), 12);
  EXPECT_THROW(b.Resample(-1, 5, rfLanczos3), ImagingError);

  TIEBitmap empty;
  empty.Resample(10, 10, rfLanczos3);
  EXPECT_TRUE(empty.IsEmpty());

  TIEBitmap fit = noise(400, 100, ie24RGB, 2);
  // The width limits: 64 / 400 of the height 100 is 16.
  fit.Resample(64, 64, rfLanczos3, true, true);
  EXPECT_EQ(fit.Width(), 64);
  EXPECT_EQ(fit.Height(), 16);
  fit.Resample(640, 640, rfLanczos3, true, true);  // never enlarged
  EXPECT_EQ(fit.Width(), 64);
}

TEST(Resample, ResultKeepsOwnerAndChangeHandler) {
  TIEBitmap b = noise(40, 30, ie24RGB, 3);
  bool called = false;
  b.OnChange = [&] { called = true; };
  b.Resample(20, 15, rfLanczos3);
  b.Changed();
  EXPECT_TRUE(called);
  // Canvas() must hand out one lasting object, or the brush colour set next would be lost before
  // FillRect.
  EXPECT_EQ(&b.Canvas(), &b.Canvas());
  b.Canvas().Brush.Color = clWhite;
  // Drawing has to reach the new 20 x 15 pixels; the last corner is the one checked.
  b.Canvas().FillRect({0, 0, 20, 15});
  EXPECT_EQ(b.Pixels(19, 14), (TRGB{255, 255, 255}));
}

// A constant picture stays constant through every filter, in every format,
// shrunk, enlarged and on one axis only.
TEST(Resample, ConstantPictureStaysConstant) {
  struct Shape {
    int w, h;
  };
  // Against the 37 x 23 source these shrink, enlarge, keep the width, keep the height, and reduce
  // everything to one pixel.
  const Shape targets[] = {{5, 3}, {80, 61}, {37, 7}, {11, 23}, {1, 1}};
  for (TIEPixelFormat format : {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie48RGB}) {
    // Odd cases carry alpha; cases 0 and 1 are 37 x 23, cases 2 and 3 are 1 x 2.
    for (int sourceCase = 0; sourceCase < 4; ++sourceCase) {
      const bool alpha = sourceCase % 2;
      const int sw = sourceCase < 2 ? 37 : 1, sh = sourceCase < 2 ? 23 : 2;  // and a picture narrower than any window
      TIEBitmap source(sw, sh, format);
      // Puts the fill colour in the palette, so that an index can stand for it exactly.
      if (format == ie8p) source.Palette()[7] = TRGB{10, 200, 30};
      const TRGB colour = format == ie8p ? TRGB{10, 200, 30} : format == ie1g ? TRGB{255, 255, 255}
                                                                              : TRGB{173, 173, 173};
      if (format == ie24RGB || format == ie48RGB) source.SetPixel(0, 0, TRGB{200, 31, 77});
      // The colour formats get three unequal channels, so swapped or mixed channels would show.
      const TRGB fill = (format == ie24RGB || format == ie48RGB) ? TRGB{200, 31, 77} : colour;
      for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) source.SetPixel(x, y, fill);
      // Half transparent, so a filter that weights colours by alpha must divide the weight out
      // again without loss.
      if (alpha) source.AddAlphaChannel(128);
      for (TResampleFilter filter : allFilters())
        for (const Shape& t : targets) {
          TIEBitmap b = source;
          b.Resample(t.w, t.h, filter);
          ASSERT_EQ(b.Width(), t.w);
          ASSERT_EQ(b.Height(), t.h);
          ASSERT_EQ(b.HasAlphaChannel(), alpha);
          for (int y = 0; y < t.h; ++y)
            for (int x = 0; x < t.w; ++x) {
              // Exact equality, with no tolerance: rounding must not drift even where the window
              // is cut at a border.
              ASSERT_EQ(b.Pixels(x, y), fill) << "format " << format << " filter " << filter << " to " << t.w
                                              << "x" << t.h << " at " << x << "," << y;
              if (alpha) {
                ASSERT_EQ(b.AlphaScanline(y)[x], 128);
              }
            }
        }
    }
  }
}

TEST(Resample, SixteenBitChannelsKeepTheirPrecision) {
  TIEBitmap b(30, 20, ie48RGB);
  // 40001 and 1234 are not multiples of 257, so a detour through 8 bits would change them; 65535
  // would wrap if a sum overshot.
  const std::uint16_t v[3] = {40001, 1234, 65535};
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) std::memcpy(b.Scanline(y) + 6 * x, v, 6);
  b.Resample(7, 5, rfLanczos3);
  ASSERT_EQ(b.PixelFormat(), ie48RGB);
  std::uint16_t got[3];
  // The last pixel of the 7 x 5 result: row 4, pixel 6, at 6 bytes a pixel.
  std::memcpy(got, b.Scanline(4) + 6 * 6, 6);
  EXPECT_EQ(got[0], 40001);
  EXPECT_EQ(got[1], 1234);
  EXPECT_EQ(got[2], 65535);
}

// A horizontal ramp shrunk by 40 keeps its value at every output pixel's
// centre: the window sits where it belongs, and no filter shifts it (by even
// half a source pixel, 5 units here).
TEST(Resample, ConvolutionFiltersKeepARampInPlace) {
  const int w = 6000, out = 150;
  TIEBitmap ramp(w, 4, ie16g);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < w; ++x) {
      // The largest value, 10 * 5999 = 59990, still fits 16 bits.
      const std::uint16_t v = std::uint16_t(10 * x);
      std::memcpy(ramp.Scanline(y) + 2 * x, &v, 2);
    }
  for (TResampleFilter filter : allFilters()) {
    if (ResampleMethodOf(filter) != ResampleMethod::Convolution) continue;
    TIEBitmap b = ramp;
    b.Resample(out, 4, filter);
    // Near the sides the window is cut and averages the ramp unevenly. A kernel of support 3
    // reaches 120 source pixels here, and output pixel 3 is the first whose centre lies that far
    // in.
    for (int x = 3; x < out - 3; ++x) {
      // Output pixel 3 has its centre at 3.5 * 40 - 0.5 = 139.5, so its value should be 1395.
      const double centre = (x + 0.5) * w / out - 0.5;
      std::uint16_t v;
      std::memcpy(&v, b.Scanline(2) + 2 * x, 2);
      EXPECT_NEAR(v, 10 * centre, 2.0) << "filter " << filter << " at " << x;
    }
  }
}

TEST(Resample, NearestCopiesPixelsInTheirOwnFormat) {
  TIEBitmap palette = noise(9, 9, ie8p, 4);
  // Each index gets its own colour.
  for (int i = 0; i < 256; ++i) palette.Palette()[i] = TRGB{std::uint8_t(i), 0, std::uint8_t(255 - i)};
  TIEBitmap b = palette;
  b.Resample(18, 3, rfNearest);
  EXPECT_EQ(b.PixelFormat(), ie8p);
  // Column 4.5 * 9 / 18 = 2.25 and row 1.5 * 9 / 3 = 4.5 are cut down to 2 and 4. The raw index is
  // compared, so the byte must be copied, not matched again by colour.
  EXPECT_EQ(b.Scanline(1)[4], palette.Scanline(4)[2]);  // centre of (4,1) falls on source (2,4)

  TIEBitmap bits = noise(21, 5, ie1g, 5);
  TIEBitmap c = bits;
  c.Resample(42, 10, rfNone);
  EXPECT_EQ(c.PixelFormat(), ie1g);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 42; ++x) ASSERT_EQ(c.Pixels(x, y), bits.Pixels(x / 2, y / 2));
}

// Averaged palette indexes would mean nothing and one bit cannot hold an average, so the result
// moves to a format that can.
TEST(Resample, ConvolutionOfPaletteAndOneBitPicturesGivesRgbAndGrey) {
  TIEBitmap palette = noise(20, 20, ie8p, 6);
  palette.Resample(10, 10, rfLanczos3);
  EXPECT_EQ(palette.PixelFormat(), ie24RGB);
  TIEBitmap bits = noise(20, 20, ie1g, 7);
  bits.Resample(10, 10, rfLanczos3);
  EXPECT_EQ(bits.PixelFormat(), ie8g);
}

TEST(Resample, ProjectionKeepsThinLines) {
  TIEBitmap page(300, 300, ie8g);
  // One call clears all 300 rows, which needs them to lie one after another from Scanline(0).
  std::memset(page.Scanline(0), 255, page.RowStride() * 300);
  // Column 151 falls in output column 15, which covers 150 to 159.
  for (int y = 0; y < 300; ++y) page.Scanline(y)[151] = 0;  // a black line on white paper
  TIEBitmap bw = page;
  bw.Resample(30, 30, rfProjectBW);
  TIEBitmap wb = page;
  wb.Resample(30, 30, rfProjectWB);
  for (int y = 0; y < 30; ++y) {
    // One dark column among ten is enough for rfProjectBW to give full black, where an average
    // would give pale grey; the neighbour stays white. rfProjectWB favours the light, so there the
    // line vanishes.
    EXPECT_EQ(bw.Scanline(y)[15], 0);
    EXPECT_EQ(bw.Scanline(y)[14], 255);
    EXPECT_EQ(wb.Scanline(y)[15], 255);
  }
}

// Transparent pixels, whatever colour they hold, must not darken the edge of
// the opaque part.
TEST(Resample, TransparentRegionLeavesNoDarkFringe) {
  TIEBitmap b(200, 100, ie24RGB);
  b.AddAlphaChannel(0);
  b.Canvas().Brush.Color = clBlue;  // the colour hidden under the transparent part
  b.Canvas().FillRect({0, 0, 200, 100});
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 95; ++x) {
      b.SetPixel(x, y, TRGB{255, 0, 0});
      b.AlphaScanline(y)[x] = 255;
    }
  for (TResampleFilter filter : {rfLanczos3, rfTriangle, rfMitchell, rfBSpline, rfBicubic}) {
    TIEBitmap s = b;
    s.Resample(50, 25, filter);
    bool sawPartial = false;
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 50; ++x) {
        const std::uint8_t a = s.AlphaScanline(y)[x];
        sawPartial |= a > 0 && a < 255;
        // Even a barely visible pixel must be pure red, since the blue has no weight beside it.
        if (a > 0) ASSERT_EQ(s.Pixels(x, y), (TRGB{255, 0, 0})) << "filter " << filter << " at " << x << "," << y;
        else ASSERT_EQ(s.Pixels(x, y), (TRGB{0, 0, 255}));  // the hidden colour where nothing shows
      }
    // Guards the test itself: without a partly transparent pixel the edge was never exercised.
    EXPECT_TRUE(sawPartial) << filter;
  }
}

TEST(Resample, ResultDoesNotDependOnTheNumberOfThreads) {
  TIEBitmap source = noise(997, 631, ie24RGB, 8);
  source.AddAlphaChannel(255);
  // Every third row gets its own alpha, from fully transparent in row 0, so the alpha-weighted
  // path runs with changing weights.
  for (int y = 0; y < 631; y += 3) std::memset(source.AlphaScanline(y), y % 256, 997);
  struct Target {
    int w, h;
    TResampleFilter filter;
  };
  // Shrinking, enlarging, the height only, the width only, and nearest, so each pass is also split
  // among threads on its own.
  for (const Target& t : {Target{123, 77, rfLanczos3}, Target{1500, 900, rfMitchell}, Target{997, 100, rfBell},
                          Target{300, 631, rfProjectBW}, Target{50, 40, rfNearest}}) {
    SetImagingThreadCount(1);
    TIEBitmap one = source;
    one.Resample(t.w, t.h, t.filter);
    SetImagingThreadCount(8);
    TIEBitmap many = source;
    many.Resample(t.w, t.h, t.filter);
    // Restored before the check, so a failure does not leave eight threads set.
    SetImagingThreadCount(0);
    EXPECT_TRUE(samePicture(one, many)) << t.w << "x" << t.h << " filter " << t.filter;
  }
}

}  // namespace

namespace {

// A direct, unvectorised resample in double precision: for each output pixel
// the kernel over its window, normalised, along each axis in turn.
std::vector<double> referenceWeights(int in, int out, const ResampleKernel& k, std::vector<int>& first) {
  // When shrinking, the kernel is stretched by the scale so that it covers all source pixels; when
  // enlarging it keeps its own width. From 90 to 30 with support 3, the scale is 3, the window
  // reaches 9 to each side and there are 19 taps.
  const double scale = double(in) / out, fs = std::max(scale, 1.0), support = k.Support * fs;
  const int taps = int(std::ceil(support)) * 2 + 1;
  // Slots past a window's end stay 0, and the caller skips them.
  std::vector<double> w(std::size_t(out) * taps, 0.0);
  first.assign(std::size_t(out), 0);
  for (int o = 0; o < out; ++o) {
    const double centre = (o + 0.5) * scale;
    // The window is clipped to the picture. In that example output pixel 0 has its centre at 1.5,
    // so it runs from 0, not -7, up to but not including 11.
    const int lo = std::max(int(centre - support + 0.5), 0), hi = std::min(int(centre + support + 0.5), in);
    double sum = 0.0;
    for (int i = lo; i < hi; ++i) sum += w[std::size_t(o) * taps + (i - lo)] = k.Function((i - centre + 0.5) / fs);
    // Dividing by the sum makes even a clipped window add up to 1, so borders do not darken.
    for (int i = lo; i < hi; ++i) w[std::size_t(o) * taps + (i - lo)] /= sum;
    first[std::size_t(o)] = lo;
  }
  return w;
}

TEST(Resample, AgreesWithADirectResampleOnNoise) {
  std::mt19937 random(99);
  for (int round = 0; round < 40; ++round) {
    const int w = int(random() % 90) + 1, h = int(random() % 70) + 1;
    const int ow = int(random() % 120) + 1, oh = int(random() % 90) + 1;
    const TIEPixelFormat format = round % 2 ? ie24RGB : ie8g;
    const int channels = format == ie24RGB ? 3 : 1;
    const TResampleFilter filter = std::vector<TResampleFilter>{rfLanczos3, rfMitchell, rfTriangle, rfBSpline,
                                                                rfBicubic, rfWICFant}[std::size_t(round % 6)];
    TIEBitmap b = noise(w, h, format, unsigned(round));
    const TIEBitmap source = b;
    b.Resample(ow, oh, filter);
    // The kernel comes from the library under test, so this checks windows, weights and sums, not
    // the kernel's shape.
    const ResampleKernel k = ResampleKernelOf(filter);
    std::vector<int> fx, fy;
    const std::vector<double> wx = referenceWeights(w, ow, k, fx), wy = referenceWeights(h, oh, k, fy);
    // Taps per output pixel on each axis, which is the row length of the weight tables.
    const std::size_t tx = wx.size() / std::size_t(ow), ty = wy.size() / std::size_t(oh);
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x)
        for (int c = 0; c < channels; ++c) {
          double v = 0.0;
          for (std::size_t j = 0; j < ty; ++j)
            for (std::size_t i = 0; i < tx; ++i) {
              // An axis whose size does not change is not filtered: only the first tap counts,
              // with weight 1, and the source position is the output position.
              const double weight = (oh == h ? (j == 0) : wy[std::size_t(y) * ty + j]) *
                                    (ow == w ? (i == 0) : wx[std::size_t(x) * tx + i]);
              if (weight == 0.0) continue;
              const int sx = ow == w ? x : fx[std::size_t(x)] + int(i), sy = oh == h ? y : fy[std::size_t(y)] + int(j);
              v += weight * source.Scanline(sy)[sx * channels + c];
            }
          // Kernels with negative lobes can overshoot the range of a byte.
          const double expect = std::min(255.0, std::max(0.0, v));
          // Rounding to a whole byte costs up to 0.5, which leaves about 0.01 for the library's
          // own arithmetic.
          ASSERT_NEAR(b.Scanline(y)[x * channels + c], expect, 0.51 + 1e-3)
              << w << "x" << h << " to " << ow << "x" << oh << " filter " << filter << " at " << x << "," << y;
        }
  }
}

}  // namespace
