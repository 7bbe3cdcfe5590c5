#include "InterleavedRows.h"

#include <algorithm>
#include <cstring>

TSampleScale::TSampleScale(int bits) {
  bits = std::clamp(bits, 8, 16);
  mask_ = (1u << bits) - 1;
  up_ = unsigned(16 - bits);
  down_ = unsigned(bits) - up_;
}

void StoreRow8(TIEBitmap& bitmap, int y, const std::uint8_t* samples, int channels) {
  const int width = bitmap.Width();
  std::uint8_t* rgb = bitmap.Scanline(y);
  if (channels == 3) {
    std::memcpy(rgb, samples, std::size_t(width) * 3);
    return;
  }
  std::uint8_t* alpha = bitmap.HasAlphaChannel() ? bitmap.AlphaScanline(y) : nullptr;
  for (int x = 0; x < width; ++x, samples += 4, rgb += 3) {
    rgb[0] = samples[0];
    rgb[1] = samples[1];
    rgb[2] = samples[2];
    if (alpha) alpha[x] = samples[3];
  }
}

void StoreRow16(TIEBitmap& bitmap, int y, const std::uint16_t* samples, int channels, const TSampleScale& scale) {
  const int width = bitmap.Width();
  auto* rgb = reinterpret_cast<std::uint16_t*>(bitmap.Scanline(y));
  if (channels == 3) {  // one run of samples: the compiler widens many at once
    for (std::size_t i = 0; i < std::size_t(width) * 3; ++i) rgb[i] = scale(samples[i]);
    return;
  }
  std::uint8_t* alpha = bitmap.HasAlphaChannel() ? bitmap.AlphaScanline(y) : nullptr;
  for (int x = 0; x < width; ++x, samples += channels, rgb += 3) {
    rgb[0] = scale(samples[0]);
    rgb[1] = scale(samples[1]);
    rgb[2] = scale(samples[2]);
    if (alpha) alpha[x] = std::uint8_t((std::uint32_t(scale(samples[3])) * 255u + 32767u) / 65535u);
  }
}

void UnpremultiplyAlpha(TIEBitmap& bitmap) {
  if (!bitmap.HasAlphaChannel()) return;
  const bool wide = bitmap.PixelFormat() == ie48RGB;
  if (!wide && bitmap.PixelFormat() != ie24RGB) return;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* alpha = bitmap.AlphaScanline(y);
    std::uint8_t* row = bitmap.Scanline(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      const std::uint32_t a = alpha[x];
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
