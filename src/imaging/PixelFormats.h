#pragma once
// What each pixel format holds, described once, and the one conversion of a
// row of any format into 8-bit colour that every reader of pixels shares.
#include <cstdint>

#include "IETypes.h"

class TIEBitmap;

struct TPixelFormatInfo {
  int BitsPerPixel;    // 0 for ienull
  int Channels;        // samples stored per pixel (a palette index counts as one; alpha is its own plane)
  int BitsPerSample;   // 1, 8 or 16
  int BytesPerSample;  // 1 or 2; 0 for packed one-bit rows
  bool Grey;           // one grey sample of 8 or 16 bits
  bool Palette;        // an index into the bitmap's palette
  bool Bilevel;        // one bit per pixel, 1 = white
};

// The description of a format; throws ImagingError for a value that is none.
const TPixelFormatInfo& PixelFormatInfo(TIEPixelFormat format);

// Row y of the bitmap as 8-bit R, G, B, one pixel every step bytes (3, or 4
// to leave room for an alpha byte, which is not written). Sixteen-bit samples
// give their high byte, one-bit pixels 0 or 255, palette indexes their
// colour (black past the palette's end): the colours Pixels() reports.
void RowToRGB8(const TIEBitmap& bitmap, int y, std::uint8_t* dst, int step = 3);
