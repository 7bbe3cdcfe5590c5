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
//   order, one item at a time. An item at a closed gate is parked, its
//   worker taking other work; the next free worker resumes it once the gate
//   opens, before it starts a new item.
// - Memory comes from the one budget (TWorkBudget: the picture store's,
//   which makes room by dropping and spilling what it keeps). An item is
//   admitted with the bytes it will hold in flight and holds them until its
//   stages are over; its stages may take more as they go (Hold). An item
//   waits while the budget has no room for it, except the head (the lowest
//   item not ended), which never waits, so that the order always moves on.
//   One worker admits at a time; the others meanwhile resume parked items.
// - Cancel and progress: the calling thread reports the items ended and
//   passes a cancel on, which wakes every item waiting for memory; items not
//   admitted by then are left out.
// - A stage that returns false ends its item there; one that throws ends it
//   too, its exception kept for the caller.
// - With a commit, an item whose stages are over waits for the calling
//   thread, which commits the items one by one in index order, also while
//   the head's stages still run (to take what they handed over so far); the
//   head is then the item being committed. A cancel ends the commits at once.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "CommandControl.h"
#include "TWorkBudget.h"

class TOrderedPipeline {
 public:
  enum class Order { Any, AfterEarlier, OneByOne };
  // Runs one stage of the item; false ends the item.
  using Stage = std::function<bool(int index)>;
  // What a commit step did: nothing to take yet, took something (call again),
  // or committed the item (it ends).
  enum class Commit { Wait, Again, Done };
  // One commit step of the head item; staged: its stages are over, so what
  // they handed over is all there will be.
  using CommitStep = std::function<Commit(int index, bool staged)>;

  TOrderedPipeline(int count, const CommandControl& control);

  void AddStage(Order order, Stage stage);
  // The budget the items' memory comes from (none by default: unlimited),
  // and the bytes each item holds in flight (none when empty).
  void AdmitThrough(TWorkBudget& budget, std::function<std::int64_t(int index)> bytesOf);
  // Commits the items on the calling thread (see above).
  void CommitOnCaller(CommitStep commit);
  // The head is the lowest item that has not passed so many stages (by
  // default all of them: the lowest not ended).
  void SetHeadStage(int stages) { headStage_ = stages; }
  // Called for each item left out because the command stopped before its start.
  void OnLeftOut(std::function<void(int index)> leftOut);

  // Runs every item on min(workers, count) threads and returns once all have
  // ended. Progress reaches control.OnProgress from the calling thread only.
  void Run(int workers);

  // Whether the commits ended early at a cancel.
  bool CancelledEarly() const { return cancelledEarly_; }

  // Memory an item's stages take and give back as they go, beside its
  // admission, by the same rules: waits unless there is room or the item is
  // the head. False, and nothing taken, once the command stops.
  bool Hold(int index, std::int64_t bytes);
  void Release(std::int64_t bytes);
  // Gives back part of the item's admission early (memory its stage has
  // handed to the store, which counts it from then on).
  void ReleaseAdmitted(int index, std::int64_t bytes);
  // Whether every item before index has passed so many stages (or ended).
  bool EarlierPassed(int index, int stages);
  // Waits until it has; false, at once, once the command stops.
  bool WaitForEarlier(int index, int stages);
  // Wakes the calling thread: a stage handed something over for the commit.
  void Changed();

  // Set once the command is cancelled, for work that may stop early.
  const std::atomic<bool>* StopFlag() const { return &stopped_; }
  // What a stage of the item threw; null when none did.
  std::exception_ptr Error(int index) const { return items_[std::size_t(index)].error; }

 private:
  struct Item {
    int passed = 0;  // stages passed; all of them once ended
    bool staged = false;  // its stages are over (with a commit: waiting for it)
    std::int64_t bytes = 0;  // its admission's
    bool ended = false;      // with a commit, only once committed
    std::exception_ptr error;
  };

  void work();
  bool isHead(int index) const;
  bool gateOpen(int index, int stage) const;
  bool runStages(std::unique_lock<std::mutex>& lock, int index);
  // Takes the item's bytes from the budget, without the lock.
  bool take(std::unique_lock<std::mutex>& lock, int index, std::int64_t bytes);
  bool admit(std::unique_lock<std::mutex>& lock, int index, std::int64_t bytes);
  void stop();
  int takeReadyParked();
  void end(int index);
  void advanceFrontiers();
  void commitInOrder(std::unique_lock<std::mutex>& lock);
  // Without a commit: reports the items ended and passes a cancel on.
  void watchWorkers(std::unique_lock<std::mutex>& lock);

  const int count_;
  const CommandControl& control_;
  std::vector<Order> orders_;
  std::vector<Stage> stages_;
  TWorkBudget* budget_ = nullptr;
  std::function<std::int64_t(int)> bytesOf_;
  std::function<void(int)> leftOut_;
  CommitStep commit_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Item> items_;
  // frontier_[k]: the lowest item that has not passed k stages.
  std::vector<int> frontier_;
  int firstNotEnded_ = 0;
  std::vector<int> parked_;  // items waiting at a closed gate
  int headStage_ = -1;       // -1: the head is the lowest item not ended
  int nextToStart_ = 0;
  int ended_ = 0;
  bool admitting_ = false;  // a worker is taking an item's admission
  bool stop_ = false;
  bool cancelledEarly_ = false;
  std::uint64_t version_ = 0;  // counts the changes the calling thread waits for
  std::atomic<bool> stopped_{false};
};
