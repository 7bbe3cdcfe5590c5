// The commands' scheduler: order of gated stages, memory admission with the
// head never waiting, cancel, progress, and a stage's exception kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "OrderedPipeline.h"
#include "TPictureStore.h"

namespace {

using Order = TOrderedPipeline::Order;

// A short, index-dependent pause, so that items finish their first stage out of order.
void Jitter(int index) { std::this_thread::sleep_for(std::chrono::microseconds((index * 7919) % 13 * 200)); }

// Records, under a lock, the order in which items reach a point.
struct Log {
  std::mutex mutex;
  std::vector<int> order;
  void Add(int index) {
    std::lock_guard<std::mutex> lock(mutex);
    order.push_back(index);
  }
};

std::vector<int> Iota(int count) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) v.push_back(i);
  return v;
}

TEST(OrderedPipelineTest, GatedStagesKeepIndexOrder) {
  constexpr int kCount = 40;
  const CommandControl control;
  TOrderedPipeline pipeline(kCount, control);
  std::vector<std::atomic<bool>> first(kCount);
  std::atomic<bool> gateBroken{false};
  Log oneByOne;
  pipeline.AddStage(Order::Any, [&](int i) {
    Jitter(i);
    first[std::size_t(i)] = true;
    return true;
  });
  pipeline.AddStage(Order::AfterEarlier, [&](int i) {
    for (int j = 0; j < i; ++j)
      if (!first[std::size_t(j)]) gateBroken = true;
    Jitter(kCount - i);
    return true;
  });
  pipeline.AddStage(Order::OneByOne, [&](int i) {
    oneByOne.Add(i);
    return true;
  });
  pipeline.Run(6);
  EXPECT_FALSE(gateBroken);
  EXPECT_EQ(oneByOne.order, Iota(kCount));
}

TEST(OrderedPipelineTest, MemoryBoundsWorkButTheHeadNeverWaits) {
  // {limit, bytes per item, most items in flight at once: those within the
  // limit, and the head beside them}
  struct Case {
    std::int64_t limit, bytes;
    int most;
  };
  for (const Case c : {Case{0, 10, 1}, Case{25, 10, 3}, Case{5, 10, 1}, Case{1000, 10, 6}}) {
    SCOPED_TRACE(c.limit);
    const CommandControl control;
    TOrderedPipeline pipeline(30, control);
    TPictureStore budget(std::size_t(c.limit));
    pipeline.AdmitThrough(budget, [&](int) { return c.bytes; });
    std::atomic<int> inFlight{0}, most{0};
    pipeline.AddStage(Order::Any, [&](int i) {
      const int now = ++inFlight;
      for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      Jitter(i);
      --inFlight;
      return true;
    });
    Log done;
    pipeline.AddStage(Order::OneByOne, [&](int i) {
      done.Add(i);
      return true;
    });
    pipeline.Run(6);
    EXPECT_EQ(done.order, Iota(30));
    EXPECT_LE(most.load(), c.most);
  }
}

TEST(OrderedPipelineTest, TheHeadGoesPastAFullBudgetAndACancelWakesTheItemsWaitingForMemory) {
  // The store's budget is full before the command starts (lent copies, say):
  // the head takes its memory all the same and keeps it until the cancel;
  // the items behind it wait for memory, and give up at the cancel.
  constexpr int kCount = 4;
  std::atomic<bool> cancel{false};
  CommandControl control;
  control.CancelRequested = &cancel;
  TPictureStore budget(10);
  ASSERT_TRUE(budget.TakeWork(10, /*force=*/true, nullptr));
  TOrderedPipeline pipeline(kCount, control);
  pipeline.AdmitThrough(budget, {});
  std::atomic<int> waiting{0}, refused{0};
  std::atomic<bool> headHeld{false};
  pipeline.AddStage(Order::Any, [&](int i) {
    if (i == 0) {
      headHeld = pipeline.Hold(i, 10);
      while (!pipeline.StopFlag()->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      pipeline.Release(10);
      return true;
    }
    ++waiting;
    if (pipeline.Hold(i, 5))
      pipeline.Release(5);
    else
      ++refused;
    return true;
  });
  std::thread canceller([&] {
    while (waiting < kCount - 1 || !headHeld) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the waiters are asleep by then
    cancel = true;
  });
  pipeline.Run(kCount);
  canceller.join();
  EXPECT_TRUE(headHeld);
  EXPECT_EQ(refused.load(), kCount - 1) << "memory given to an item after the cancel";
  EXPECT_EQ(budget.MemoryInUse(), 10u) << "only what the store held before";
}

TEST(OrderedPipelineTest, CancelLeavesOutWhatHasNotStartedAndReportsProgressInOrder) {
  constexpr int kCount = 200;
  std::atomic<bool> cancel{false};
  std::vector<int> progress;
  const std::thread::id caller = std::this_thread::get_id();
  bool offThread = false;
  CommandControl control;
  control.CancelRequested = &cancel;
  control.OnProgress = [&](int done, int total) {
    EXPECT_EQ(total, kCount);
    offThread |= std::this_thread::get_id() != caller;
    progress.push_back(done);
  };
  TOrderedPipeline pipeline(kCount, control);
  std::atomic<int> ran{0}, leftOut{0};
  pipeline.OnLeftOut([&](int) { ++leftOut; });
  pipeline.AddStage(Order::Any, [&](int i) {
    if (i == 20) cancel = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ++ran;
    return true;
  });
  pipeline.Run(4);
  EXPECT_TRUE(pipeline.StopFlag()->load());
  EXPECT_GT(leftOut.load(), 0);
  EXPECT_EQ(ran + leftOut, kCount);
  EXPECT_FALSE(offThread);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), kCount);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST(OrderedPipelineTest, AStageThatThrowsOrDeclinesEndsOnlyItsItem) {
  const CommandControl control;
  TOrderedPipeline pipeline(10, control);
  Log last;
  pipeline.AddStage(Order::Any, [&](int i) {
    if (i == 3) throw std::runtime_error("three");
    return i != 5;
  });
  pipeline.AddStage(Order::OneByOne, [&](int i) {
    last.Add(i);
    return true;
  });
  pipeline.Run(3);
  EXPECT_EQ(last.order, (std::vector<int>{0, 1, 2, 4, 6, 7, 8, 9}));
  ASSERT_TRUE(pipeline.Error(3));
  EXPECT_FALSE(pipeline.Error(5));
  try {
    std::rethrow_exception(pipeline.Error(3));
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "three");
  }
}

TEST(OrderedPipelineTest, CommitsOnTheCallerInOrderTakingWhatTheHeadHandsOverAsItGoes) {
  // Each item hands over three parts; the commit takes them as they come.
  constexpr int kCount = 12;
  const std::thread::id caller = std::this_thread::get_id();
  for (const bool cancelAtFive : {false, true}) {
    SCOPED_TRACE(cancelAtFive);
    std::atomic<bool> cancel{false};
    CommandControl control;
    control.CancelRequested = &cancel;
    TOrderedPipeline pipeline(kCount, control);
    TPictureStore budget(0);  // nothing in flight beside the head's own
    pipeline.AdmitThrough(budget, {});
    std::mutex mutex;
    std::vector<std::vector<int>> handed(kCount);
    std::atomic<int> done{0};
    std::atomic<bool> heldOutOfTurn{false};  // memory taken by an item that is not the head
    pipeline.AddStage(Order::Any, [&](int i) {
      for (int part = 0; part < 3; ++part) {
        if (!pipeline.Hold(i, 1)) return false;
        if (i != done) heldOutOfTurn = true;
        Jitter(i + part);
        {
          std::lock_guard<std::mutex> lock(mutex);
          handed[std::size_t(i)].push_back(part);
        }
        pipeline.Changed();
      }
      return true;
    });
    std::vector<int> committed;
    bool offCaller = false, allTaken = true;
    int taken = 0;  // parts of the head taken so far
    pipeline.CommitOnCaller([&](int i, bool staged) {
      offCaller |= std::this_thread::get_id() != caller;
      std::lock_guard<std::mutex> lock(mutex);
      std::vector<int>& parts = handed[std::size_t(i)];
      if (int(parts.size()) > taken) {
        pipeline.Release(int(parts.size()) - taken);
        taken = int(parts.size());
        return TOrderedPipeline::Commit::Again;
      }
      if (!staged) return TOrderedPipeline::Commit::Wait;
      // Staged: every part was handed over before.
      allTaken &= taken == 3;
      committed.push_back(i);
      taken = 0;
      ++done;
      if (cancelAtFive && i == 5) cancel = true;
      return TOrderedPipeline::Commit::Done;
    });
    pipeline.Run(4);
    EXPECT_FALSE(offCaller);
    EXPECT_TRUE(allTaken);
    EXPECT_FALSE(heldOutOfTurn) << "an item read ahead of the one being committed, beyond the limit";
    EXPECT_EQ(committed, Iota(cancelAtFive ? 6 : kCount));
    EXPECT_EQ(pipeline.CancelledEarly(), cancelAtFive);
  }
}

}  // namespace
