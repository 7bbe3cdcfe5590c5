#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "PixelBufferPool.h"
#include "TIEBitmap.h"

namespace {

// 4000 x 3000 RGB: 36 MB, a pooled size.
constexpr int kWidth = 4000, kHeight = 3000;

bool AllZero(const TIEBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    const std::uint8_t* row = b.Scanline(y);
    if (std::any_of(row, row + 3 * b.Width(), [](std::uint8_t v) { return v != 0; })) return false;
  }
  return true;
}

}  // namespace

TEST(PixelBufferPool, ANewPictureReusesAFreedBufferAndStartsBlank) {
  pixel_buffers::ReleaseIdle();
  const std::uint8_t* first = nullptr;
  {
    TIEBitmap b(kWidth, kHeight, ie24RGB);
    first = b.Scanline(0);
    for (int y = 0; y < kHeight; ++y) std::fill_n(b.Scanline(y), 3 * kWidth, std::uint8_t(0xAB));
  }
  EXPECT_EQ(pixel_buffers::Counts().idleBuffers, 1u);
  // A picture a few rows smaller fits the same buffer.
  TIEBitmap next(kWidth, kHeight - 16, ie24RGB);
  EXPECT_EQ(next.Scanline(0), first);
  EXPECT_TRUE(AllZero(next));
  EXPECT_EQ(pixel_buffers::Counts().idleBuffers, 0u);
  // Copies take from the pool too and hold their own pixels.
  next.SetPixel(5, 5, TRGB{1, 2, 3});
  TIEBitmap copy(next);
  next.SetPixel(5, 5, TRGB{9, 9, 9});
  EXPECT_EQ(copy.Pixels(5, 5), (TRGB{1, 2, 3}));
}

TEST(PixelBufferPool, KeepsFewBuffersAndEmptiesBeforeAPictureLargerThanItsCap) {
  pixel_buffers::ReleaseIdle();
  {
    std::vector<TIEBitmap> many(pixel_buffers::kMaxIdleBuffers + 3);
    for (TIEBitmap& b : many) b.Allocate(kWidth, kHeight, ie24RGB);
  }
  const pixel_buffers::TPoolCounts held = pixel_buffers::Counts();
  EXPECT_EQ(held.idleBuffers, pixel_buffers::kMaxIdleBuffers);
  EXPECT_LE(held.idleBytes, pixel_buffers::kMaxIdleBytes);
  // Letting go of a part takes whole buffers, as few as cover it.
  pixel_buffers::ReleaseIdle(held.idleBytes / held.idleBuffers + 1);
  EXPECT_EQ(pixel_buffers::Counts().idleBuffers, pixel_buffers::kMaxIdleBuffers - 2);
  {
    std::vector<TIEBitmap> refill(pixel_buffers::kMaxIdleBuffers);
    for (TIEBitmap& b : refill) b.Allocate(kWidth, kHeight, ie24RGB);
  }
  // Far smaller requests are not served by a large buffer.
  TIEBitmap small(kWidth / 2, kHeight, ie24RGB);
  EXPECT_EQ(pixel_buffers::Counts().idleBuffers, pixel_buffers::kMaxIdleBuffers);
  {
    // 11000 x 11000 RGB, past the cap: the pool lets go of all it held.
    TIEBitmap huge(11000, 11000, ie24RGB);
    EXPECT_EQ(pixel_buffers::Counts().idleBytes, 0u);
    // Nor does it keep buffers while that picture lives.
    TIEBitmap(kWidth, kHeight, ie24RGB).FreeImage();
    EXPECT_EQ(pixel_buffers::Counts().idleBuffers, 0u);
  }
  EXPECT_EQ(pixel_buffers::Counts().idleBytes, 0u);  // not kept either
  pixel_buffers::ReleaseIdle();
  EXPECT_EQ(pixel_buffers::Counts().idleBuffers, 0u);
}
