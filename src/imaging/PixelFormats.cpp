/*
 * Describes each pixel format by one constant row of a table and turns a bitmap row of any format
 * into 8-bit colour. RowToRGB8 picks one of two instances of a single template by the pixel step,
 * and the template switches on the format once per row, outside the pixel loops. No mutable state
 * is kept here, so the output goes only where the caller points dst.
 */
#include "PixelFormats.h"

#include <cstring>
#include <string>

#include "ImagingError.h"
#include "TIEBitmap.h"

namespace {

//                                     bits channels bits/sample bytes/sample grey  palette bilevel
constexpr TPixelFormatInfo kNull     {0,   0,       0,          0,           false, false,  false};
constexpr TPixelFormatInfo kBilevel  {1,   1,       1,          0,           false, false,  true};
constexpr TPixelFormatInfo kPalette  {8,   1,       8,          1,           false, true,   false};
constexpr TPixelFormatInfo kGrey8    {8,   1,       8,          1,           true,  false,  false};
constexpr TPixelFormatInfo kGrey16   {16,  1,       16,         2,           true,  false,  false};
constexpr TPixelFormatInfo kRGB24    {24,  3,       8,          1,           false, false,  false};
constexpr TPixelFormatInfo kRGB48    {48,  3,       16,         2,           false, false,  false};

// Copied byte by byte because a sample inside a byte row need not be aligned for a 16-bit read;
// the value is taken in the machine's own byte order.
std::uint16_t Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

template <int Step>
void ToRGB8(TIEPixelFormat format, const std::uint8_t* src, int width, const std::vector<TRGB>& palette,
            std::uint8_t* dst) {
  const auto put = [dst](int x, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = dst + std::size_t(Step) * std::size_t(x);
    p[0] = r;
    p[1] = g;
    p[2] = b;
  };
  switch (format) {
    case ie1g:
      for (int x = 0; x < width; ++x) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts it right by 7 - 2
        // = 5.
        const std::uint8_t v = ((src[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
        put(x, v, v, v);
      }
      break;
    case ie8p:
      for (int x = 0; x < width; ++x) {
        // The size check keeps an index from reading beyond a short palette.
        const TRGB c = src[x] < palette.size() ? palette[src[x]] : TRGB{};
        put(x, c.r, c.g, c.b);
      }
      break;
    case ie8g:
      for (int x = 0; x < width; ++x) put(x, src[x], src[x], src[x]);
      break;
    case ie16g:
      for (int x = 0; x < width; ++x) {
        // The low byte is cut off, not rounded: 0x12FF gives 0x12.
        const std::uint8_t v = std::uint8_t(Load16(src + 2 * x) >> 8);
        put(x, v, v, v);
      }
      break;
    case ie24RGB:
      // At step 3 both layouts match, so the row is copied whole; at step 4 each pixel must be
      // placed apart.
      if (Step == 3) {
        std::memcpy(dst, src, 3 * std::size_t(width));
      } else {
        for (int x = 0; x < width; ++x) put(x, src[3 * x], src[3 * x + 1], src[3 * x + 2]);
      }
      break;
    case ie48RGB:
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = src + 6 * std::size_t(x);
        put(x, std::uint8_t(Load16(p) >> 8), std::uint8_t(Load16(p + 2) >> 8), std::uint8_t(Load16(p + 4) >> 8));
      }
      break;
    // Nothing is written to dst.
    case ienull: break;
  }
}

}  // namespace

const TPixelFormatInfo& PixelFormatInfo(TIEPixelFormat format) {
  switch (format) {
    case ienull: return kNull;
    case ie1g: return kBilevel;
    case ie8p: return kPalette;
    case ie8g: return kGrey8;
    case ie16g: return kGrey16;
    case ie24RGB: return kRGB24;
    case ie48RGB: return kRGB48;
  }
  // Reached only by a value outside the cases above, such as a bad cast.
  throw ImagingError("Unknown pixel format " + std::to_string(int(format)));
}

void RowToRGB8(const TIEBitmap& bitmap, int y, std::uint8_t* dst, int step) {
  // Any step other than 4 is handled as 3.
  if (step == 4) ToRGB8<4>(bitmap.PixelFormat(), bitmap.Scanline(y), bitmap.Width(), bitmap.Palette(), dst);
  else ToRGB8<3>(bitmap.PixelFormat(), bitmap.Scanline(y), bitmap.Width(), bitmap.Palette(), dst);
}
