/*
 * Estimates a decoded picture's bytes in 64-bit arithmetic.
 */
#include "WorkBudget.h"

#include <algorithm>

std::int64_t PictureBytes(std::int64_t width, std::int64_t height, int bitsPerPixel, bool alpha) {
  const std::int64_t pixels = std::max<std::int64_t>(width, 0) * std::max<std::int64_t>(height, 0);
  // 100 x 10 at 24 bits with alpha: 3000 + 1000 bytes.
  return pixels * std::max(bitsPerPixel, 1) / 8 + (alpha ? pixels : 0);
}
