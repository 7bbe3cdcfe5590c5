#include <cstring>
#include <string>

#include "ImagingError.h"
#include "ParallelFor.h"
#include "TIEBitmap.h"

namespace {

// Rows per piece of work: small pictures stay on the calling thread.
constexpr int kRowsPerTask = 64;

std::uint16_t load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// One row of any format into 8-bit R, G, B. 16-bit channels keep their high
// byte, as Pixels() reports them; palette indexes past the palette give black.
void rowTo24(TIEPixelFormat format, const std::uint8_t* src, std::uint8_t* dst, int width,
             const std::vector<TRGB>& palette) {
  switch (format) {
    case ie1g:
      for (int x = 0; x < width; ++x) {
        const std::uint8_t v = ((src[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = v;
      }
      break;
    case ie8p:
      for (int x = 0; x < width; ++x) {
        const TRGB c = src[x] < palette.size() ? palette[src[x]] : TRGB{};
        dst[3 * x] = c.r;
        dst[3 * x + 1] = c.g;
        dst[3 * x + 2] = c.b;
      }
      break;
    case ie8g:
      for (int x = 0; x < width; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
      break;
    case ie16g:
      for (int x = 0; x < width; ++x) {
        const std::uint8_t v = std::uint8_t(load16(src + 2 * x) >> 8);
        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = v;
      }
      break;
    case ie48RGB:
      for (int i = 0; i < 3 * width; ++i) dst[i] = std::uint8_t(load16(src + 2 * i) >> 8);
      break;
    case ie24RGB: std::memcpy(dst, src, 3 * std::size_t(width)); break;
    case ienull: break;
  }
}

// One row of a one-bit picture into 8-bit grey (0 or 255).
void row1To8(const std::uint8_t* src, std::uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x) dst[x] = ((src[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
}

}  // namespace

// The conversions the thumbnail path needs (anything to 24-bit RGB, one-bit to
// grey) go row by row; the rest go through the colour of each pixel, which is
// exact for every pair of formats but slower.
void TIEBitmap::SetPixelFormat(TIEPixelFormat format) {
  if (format == format_) return;
  if (format == ienull) {
    FreeImage();
    return;
  }
  if (format == ie8p) throw ImagingError("Conversion to a palette picture is not supported");
  TIEBitmap converted;
  converted.Allocate(width_, height_, format);
  if (format == ie24RGB || (format == ie8g && format_ == ie1g)) {
    const TIEPixelFormat from = format_;
    ParallelFor(0, height_, kRowsPerTask, [&](int first, int last) {
      for (int y = first; y < last; ++y) {
        if (format == ie24RGB) rowTo24(from, Scanline(y), converted.Scanline(y), width_, palette_);
        else row1To8(Scanline(y), converted.Scanline(y), width_);
      }
    });
  } else {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) converted.SetPixel(x, y, Pixels(x, y));
  }
  // The alpha channel is its own plane: it stays as it is.
  format_ = converted.format_;
  stride_ = converted.stride_;
  pixels_ = std::move(converted.pixels_);
  palette_ = std::move(converted.palette_);
}
