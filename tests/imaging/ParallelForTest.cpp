/*
 * Checks that a split range is covered exactly once, that an exception from a piece reaches the
 * caller, and that a serial scope keeps work on the calling thread. The thread count outlives a
 * call, so both tests set it first and pass 0 at the end, after which it is at least 1.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <utility>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ParallelFor.h"

namespace {

TEST(ParallelFor, CoversTheRangeOnceAndPassesErrorsOn) {
  for (int threads : {1, 3, 8}) {
    SetImagingThreadCount(threads);
    EXPECT_EQ(ImagingThreadCount(), threads);
    std::vector<std::atomic<int>> hits(1001);
    ParallelFor(7, 1001, 5, [&](int first, int last) {
      // The 994 indexes make 198 pieces of 5 and 4 left over, so a piece ending at 1001 may be
      // shorter.
      EXPECT_TRUE(last - first >= 5 || last == 1001);
      for (int i = first; i < last; ++i) {
        ++hits[std::size_t(i)];
        ParallelFor(0, 3, 1, [](int, int) {});  // nested calls run inline
      }
    });
    // Indexes 0 to 6 lie before the range and must stay untouched.
    for (int i = 0; i < 1001; ++i) ASSERT_EQ(hits[std::size_t(i)].load(), i >= 7 ? 1 : 0) << i;
    // Several pieces can throw here, yet the caller gets one exception.
    EXPECT_THROW(ParallelFor(0, 100, 1,
                             [](int first, int) {
                               if (first <= 50) throw std::runtime_error("piece failed");
                             }),
                 std::runtime_error);
  }
  SetImagingThreadCount(0);
  EXPECT_GE(ImagingThreadCount(), 1);
}

// Within the scope every piece runs on the calling thread, in one call; after
// it (and after a nested scope ends) the pieces spread again.
TEST(ParallelFor, ASerialScopeKeepsThePiecesOnTheCallingThread) {
  SetImagingThreadCount(4);
  const auto piecesOffThread = [] {
    std::atomic<int> calls{0}, elsewhere{0};
    const std::thread::id caller = std::this_thread::get_id();
    ParallelFor(0, 400, 1, [&](int, int) {
      ++calls;
      if (std::this_thread::get_id() != caller) ++elsewhere;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    return std::make_pair(calls.load(), elsewhere.load());
  };
  {
    const TSerialImagingScope serial;
    {
      // The inner scope's end must not lift the outer one.
      const TSerialImagingScope nested;
    }
    EXPECT_EQ(piecesOffThread(), std::make_pair(1, 0));
  }
  EXPECT_GT(piecesOffThread().first, 1);
  SetImagingThreadCount(0);
}

}  // namespace
