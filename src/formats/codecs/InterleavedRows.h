#pragma once
// Rows of interleaved RGB or RGBA samples, as the HEIF, WebP and JPEG XL
// libraries hand them out, stored into a bitmap: colour into its pixels
// (ie24RGB or ie48RGB), alpha into its 8-bit alpha plane.
#include <cstdint>

#include "TIEBitmap.h"

// Widens samples of bits significant bits (8..16) to 16 bits by repeating
// their high bits below them (the largest value becomes 65535; within one
// 16-bit step of the exact scale, and cheap enough for every sample).
class TSampleScale {
 public:
  explicit TSampleScale(int bits);
  std::uint16_t operator()(std::uint16_t v) const {
    v = std::uint16_t(v & mask_);
    return std::uint16_t((unsigned(v) << up_) | (unsigned(v) >> down_));
  }

 private:
  unsigned mask_, up_, down_;
};

// Copies of a function for processors with AVX2 and for the others, the one
// to run chosen when the program starts: the loops below split interleaved
// samples, which the compiler turns into a few shuffles per 32 bytes with
// AVX2 but into byte moves without. GCC only: clang 14 leaves the plain
// symbol undefined for callers in other files (the fuzzing build failed to
// link).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define CT_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CT_AVX2_CLONES
#endif

// width RGBA pixels split into RGB and, unless alpha is null, alpha.
void SplitRgba8(const std::uint8_t* rgba, int width, std::uint8_t* rgb, std::uint8_t* alpha);

// One row of width pixels of channels (3 or 4) bytes into row y of an
// ie24RGB bitmap; the fourth sample goes to the alpha plane, if it has one.
void StoreRow8(TIEBitmap& bitmap, int y, const std::uint8_t* samples, int channels);
// One row of native 16-bit samples into an ie48RGB bitmap, scaled to 16 bits.
void StoreRow16(TIEBitmap& bitmap, int y, const std::uint16_t* samples, int channels, const TSampleScale& scale);
// Divides the colour of every partly transparent pixel by its alpha (for
// libraries that give premultiplied colours).
void UnpremultiplyAlpha(TIEBitmap& bitmap);
