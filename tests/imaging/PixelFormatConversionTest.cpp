/*
 * Fills bitmaps of each pixel format with random bytes and checks that converting them, whole or
 * row by row, gives the colours Pixels() reports. Pixels() is the reference throughout: a
 * conversion is compared with it on an untouched copy or on the source itself. The random
 * generators have fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <random>

#include "PixelFormats.h"
#include "TIEBitmap.h"

namespace {

// Every format converts to 24-bit RGB with the colours Pixels() reports, and
// the alpha channel stays its own channel.
TEST(PixelFormatConversion, EveryFormatTo24BitRgbKeepsColoursAndAlpha) {
  for (TIEPixelFormat format : {ie1g, ie8p, ie8g, ie16g, ie48RGB, ie24RGB}) {
    TIEBitmap b(19, 7, format);
    std::mt19937 random{unsigned(format)};
    // The whole stride is filled, so a row's unused end holds noise too: 19 one-bit pixels stop 3
    // bits into a byte.
    for (int y = 0; y < 7; ++y)
      for (std::size_t i = 0; i < b.RowStride(); ++i) b.Scanline(y)[i] = std::uint8_t(random());
    if (format == ie8p) {
      b.Palette().resize(200);  // indexes past the palette's end are black
      for (std::size_t i = 0; i < 200; ++i) b.Palette()[i] = TRGB{std::uint8_t(i), std::uint8_t(3 * i), 9};
    }
    b.AddAlphaChannel(0);
    b.AlphaScanline(3)[5] = 77;
    // Taken before the conversion, because b loses its old format in place.
    const TIEBitmap before = b;
    b.SetPixelFormat(ie24RGB);
    ASSERT_EQ(b.PixelFormat(), ie24RGB);
    ASSERT_EQ(b.Width(), 19);
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.AlphaScanline(3)[5], 77);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 19; ++x) ASSERT_EQ(b.Pixels(x, y), before.Pixels(x, y)) << format << " " << x << "," << y;
  }
}

// The shared row conversion, with room for an alpha byte that it leaves alone.
TEST(PixelFormatConversion, RowsWithRoomForAlphaGiveThePixelsColours) {
  for (TIEPixelFormat format : {ie1g, ie8p, ie8g, ie16g, ie48RGB, ie24RGB}) {
    TIEBitmap b(19, 2, format);
    std::mt19937 random{unsigned(format) + 1};
    for (int y = 0; y < 2; ++y)
      for (std::size_t i = 0; i < b.RowStride(); ++i) b.Scanline(y)[i] = std::uint8_t(random());
    if (format == ie8p) b.Palette().resize(100, TRGB{1, 2, 3});
    // The 0xAB filler shows whether the fourth byte of a pixel was written.
    std::vector<std::uint8_t> row(4 * 19, 0xAB);
    RowToRGB8(b, 1, row.data(), 4);
    for (int x = 0; x < 19; ++x) {
      const TRGB c = b.Pixels(x, 1);
      const std::uint8_t* p = &row[4 * std::size_t(x)];
      ASSERT_EQ(TRGB({p[0], p[1], p[2]}), c) << format << " " << x;
      ASSERT_EQ(p[3], 0xAB);
    }
  }
}

TEST(PixelFormatConversion, OneBitToGreyAndBack) {
  TIEBitmap b(13, 3, ie1g);
  // One white pixel inside a byte, with black neighbours at 3 and 5, shows a bit order or offset
  // error.
  b.SetPixel(4, 1, TRGB{255, 255, 255});
  b.SetPixelFormat(ie8g);
  EXPECT_EQ(b.Scanline(1)[4], 255);
  EXPECT_EQ(b.Scanline(1)[5], 0);
  b.SetPixelFormat(ie1g);
  EXPECT_EQ(b.Pixels(4, 1), (TRGB{255, 255, 255}));
  EXPECT_EQ(b.Pixels(3, 1), (TRGB{0, 0, 0}));
}

}  // namespace
