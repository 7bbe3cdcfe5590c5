#pragma once
// Large pixel buffers are kept for the next picture of about their size
// instead of being handed back to the system. A fresh 24-megapixel picture
// costs some 18000 page faults (50 to 80 ms on a virtual machine, more than
// many decodes), a recycled one none. The pool holds few buffers and few
// bytes, lets go of a buffer nobody took within a short while, and empties
// itself and keeps nothing while a picture larger than all it may hold is
// alive, so that what it keeps stays small beside the memory budget.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pixel_buffers {

// Buffers below this size come from the heap as ever.
constexpr std::size_t kPooledMinBytes = std::size_t(8) << 20;
constexpr std::size_t kMaxIdleBuffers = 4;
constexpr std::size_t kMaxIdleBytes = std::size_t(320) << 20;
// An idle buffer older than this is handed back to the system.
constexpr int kIdleMilliseconds = 2000;

void* Take(std::size_t bytes);
void Give(void* data, std::size_t bytes);
// Hands every idle buffer back to the system now; or the oldest ones, until
// at least bytes went (all of them when they hold less).
void ReleaseIdle();
void ReleaseIdle(std::size_t bytes);

struct TPoolCounts {
  std::size_t idleBuffers = 0;
  std::size_t idleBytes = 0;
  std::size_t reused = 0;  // takes served by an idle buffer
  std::size_t fresh = 0;   // pooled-size takes that found none
};
TPoolCounts Counts();

}  // namespace pixel_buffers

// The allocator of a bitmap's pixel and alpha buffers.
template <class T>
struct TPixelAllocator {
  using value_type = T;
  TPixelAllocator() = default;
  template <class U>
  TPixelAllocator(const TPixelAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(pixel_buffers::Take(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { pixel_buffers::Give(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const TPixelAllocator<U>&) const noexcept { return true; }
  template <class U>
  bool operator!=(const TPixelAllocator<U>&) const noexcept { return false; }
};

using TPixelBytes = std::vector<std::uint8_t, TPixelAllocator<std::uint8_t>>;
