#include <cstring>
#include <string>

#include "ImagingError.h"
#include "ParallelFor.h"
#include "PixelFormats.h"
#include "TIEBitmap.h"

namespace {

// Rows per piece of work: small pictures stay on the calling thread.
constexpr int kRowsPerTask = 64;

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
    ParallelFor(0, height_, kRowsPerTask, [&](int first, int last) {
      for (int y = first; y < last; ++y) {
        if (format == ie24RGB) RowToRGB8(*this, y, converted.Scanline(y));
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
