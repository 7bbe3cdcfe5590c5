#pragma once
// The scheduler of the long commands: items 0..count-1 each run through the
// same list of stages on worker threads, several items at once, and the
// result is what one thread doing the items in index order would leave.
//
// - Workers take the items in index order; an item's stages run one after
//   the other on the worker that took it.
// - A stage may be gated: AfterEarlier starts once every earlier item has
//   passed the stage before it (or ended); OneByOne also waits for every
//   earlier item to pass this stage itself, so that the stage runs in index
//   order, one item at a time.
// - An item is admitted with the bytes it will hold in flight and holds them
//   until it ends. It waits while the items in flight would not leave room,
//   except the head (the lowest item not ended), which never waits, so that
//   the order always moves on.
// - Cancel and progress: the calling thread reports the items ended and
//   passes a cancel on; items not admitted by then are left out.
// - A stage that returns false ends its item there; one that throws ends it
//   too, its exception kept for the caller.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "StripCommands.h"

class TOrderedPipeline {
 public:
  enum class Order { Any, AfterEarlier, OneByOne };
  // Runs one stage of the item; false ends the item.
  using Stage = std::function<bool(int index)>;

  TOrderedPipeline(int count, const CommandControl& control);

  void AddStage(Order order, Stage stage);
  // The bytes each item holds in flight, within limit (unlimited by default).
  void AdmitWithin(std::int64_t limit, std::function<std::int64_t(int index)> bytesOf);
  // Called for each item left out because the command stopped before its start.
  void OnLeftOut(std::function<void(int index)> leftOut);

  // Runs every item on min(workers, count) threads and returns once all have
  // ended. Progress reaches control.OnProgress from the calling thread only.
  void Run(int workers);

  // Set once the command is cancelled, for work that may stop early.
  const std::atomic<bool>* StopFlag() const { return &stopped_; }
  // What a stage of the item threw; null when none did.
  std::exception_ptr Error(int index) const { return items_[std::size_t(index)].error; }

 private:
  struct Item {
    int passed = 0;  // stages passed; all of them once ended
    std::exception_ptr error;
  };

  void work();
  bool admit(std::unique_lock<std::mutex>& lock, int index, std::int64_t bytes);
  bool gateOpen(int index, int stage) const;
  void runStages(std::unique_lock<std::mutex>& lock, int index);
  void end(int index);
  void advanceFrontiers();

  const int count_;
  const CommandControl& control_;
  std::vector<Order> orders_;
  std::vector<Stage> stages_;
  std::int64_t limit_ = INT64_MAX;
  std::function<std::int64_t(int)> bytesOf_;
  std::function<void(int)> leftOut_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Item> items_;
  // frontier_[k]: the lowest item that has not passed k stages; the last one
  // is the head.
  std::vector<int> frontier_;
  int nextToStart_ = 0;
  int ended_ = 0;
  std::int64_t held_ = 0;
  bool stop_ = false;
  std::atomic<bool> stopped_{false};
};
