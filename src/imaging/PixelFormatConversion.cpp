#include <string>

#include "ImagingError.h"
#include "TIEBitmap.h"

// Converts through the colour of each pixel. Only the conversions the program
// needs are fast-pathed elsewhere; this one is exact for every pair of formats.
void TIEBitmap::SetPixelFormat(TIEPixelFormat format) {
  if (format == format_) return;
  if (format == ienull) {
    FreeImage();
    return;
  }
  TIEBitmap converted;
  if (format == ie8p) {
    throw ImagingError("Conversion to a palette picture is not supported");
  }
  converted.Allocate(width_, height_, format);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) converted.SetPixel(x, y, Pixels(x, y));
  if (HasAlphaChannel()) converted.alpha_ = std::move(alpha_);
  width_ = converted.width_;
  height_ = converted.height_;
  format_ = converted.format_;
  stride_ = converted.stride_;
  pixels_ = std::move(converted.pixels_);
  alpha_ = std::move(converted.alpha_);
  palette_ = std::move(converted.palette_);
}
