/*
 * Moves rows of interleaved RGB or RGBA samples into a bitmap that keeps colour and 8-bit alpha in
 * separate scanlines. Colour stays at 8 bits or is scaled to 16 through TSampleScale, while alpha
 * always ends up with 8. Removing premultiplication is a separate pass over the finished bitmap,
 * to be run once after all rows are stored.
 */
#include "InterleavedRows.h"

#include <algorithm>
#include <cstring>

// The clamp keeps both shifts from going negative. For 10 bits the mask is 1023, up is 6 and down
// is 4; for 16 bits up is 0 and down is 16.
TSampleScale::TSampleScale(int bits) {
  bits = std::clamp(bits, 8, 16);
  mask_ = (1u << bits) - 1;
  up_ = unsigned(16 - bits);
  down_ = unsigned(bits) - up_;
}

// Each loop on its own, without a test inside, so that it is vectorised.
CT_AVX2_CLONES void SplitRgba8(const std::uint8_t* rgba, int width, std::uint8_t* rgb, std::uint8_t* alpha) {
  for (int x = 0; x < width; ++x) {
    rgb[3 * x] = rgba[4 * x];
    rgb[3 * x + 1] = rgba[4 * x + 1];
    rgb[3 * x + 2] = rgba[4 * x + 2];
  }
  if (alpha)
    for (int x = 0; x < width; ++x) alpha[x] = rgba[4 * x + 3];
}

// Any channel count other than 3 is read as 4. Without an alpha channel in the bitmap the fourth
// sample is skipped.
void StoreRow8(TIEBitmap& bitmap, int y, const std::uint8_t* samples, int channels) {
  const int width = bitmap.Width();
  std::uint8_t* rgb = bitmap.Scanline(y);
  if (channels == 3) {
    std::memcpy(rgb, samples, std::size_t(width) * 3);
    return;
  }
  SplitRgba8(samples, width, rgb, bitmap.HasAlphaChannel() ? bitmap.AlphaScanline(y) : nullptr);
}

namespace {

CT_AVX2_CLONES void ScaleSamples16(const std::uint16_t* samples, std::size_t count, std::uint16_t* out,
                                   TSampleScale scale) {
  for (std::size_t i = 0; i < count; ++i) out[i] = scale(samples[i]);
}

// Alpha is scaled to 16 bits first, then rounded to 8: 32768 gives (32768 * 255 + 32767) / 65535 =
// 128.
CT_AVX2_CLONES void SplitRgba16(const std::uint16_t* samples, int width, std::uint16_t* rgb, std::uint8_t* alpha,
                                TSampleScale scale) {
  for (int x = 0; x < width; ++x) {
    rgb[3 * x] = scale(samples[4 * x]);
    rgb[3 * x + 1] = scale(samples[4 * x + 1]);
    rgb[3 * x + 2] = scale(samples[4 * x + 2]);
  }
  if (alpha)
    for (int x = 0; x < width; ++x)
      alpha[x] = std::uint8_t((std::uint32_t(scale(samples[4 * x + 3])) * 255u + 32767u) / 65535u);
}

}  // namespace

void StoreRow16(TIEBitmap& bitmap, int y, const std::uint16_t* samples, int channels, const TSampleScale& scale) {
  const int width = bitmap.Width();
  auto* rgb = reinterpret_cast<std::uint16_t*>(bitmap.Scanline(y));
  if (channels == 3) return ScaleSamples16(samples, std::size_t(width) * 3, rgb, scale);
  SplitRgba16(samples, width, rgb, bitmap.HasAlphaChannel() ? bitmap.AlphaScanline(y) : nullptr, scale);
}

// Divides colour by alpha with rounding: 64 at alpha 128 becomes (64 * 255 + 64) / 128 = 128.
// Bitmaps without alpha or in other pixel formats are left alone, and a second run would brighten
// the picture again.
void UnpremultiplyAlpha(TIEBitmap& bitmap) {
  if (!bitmap.HasAlphaChannel()) return;
  const bool wide = bitmap.PixelFormat() == ie48RGB;
  if (!wide && bitmap.PixelFormat() != ie24RGB) return;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* alpha = bitmap.AlphaScanline(y);
    std::uint8_t* row = bitmap.Scanline(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      const std::uint32_t a = alpha[x];
      // Opaque pixels would not change, and alpha 0 would divide by zero.
      if (a == 255 || a == 0) continue;
      for (int c = 0; c < 3; ++c) {
        if (wide) {
          auto* v = reinterpret_cast<std::uint16_t*>(row) + x * 3 + c;
          *v = std::uint16_t(std::min<std::uint32_t>(65535u, (*v * 255u + a / 2) / a));
        } else {
          std::uint8_t& v = row[x * 3 + c];
          v = std::uint8_t(std::min<std::uint32_t>(255u, (v * 255u + a / 2) / a));
        }
      }
    }
  }
}
