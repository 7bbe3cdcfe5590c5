/*
 * Runs items through a list of stages on several threads, admitting them to memory in index order
 * and holding them at gates where a stage has to keep that order. Stages, budget and commit are
 * set first; then Run starts the workers, and the calling thread either commits the items in order
 * or watches for cancelling and progress. A worker resumes a parked item whose gate has opened
 * before it starts a new one. mutex_ guards the shared counters and queues and is released around
 * stages, commits and requests for memory; version_ tells a thread whether something changed
 * meanwhile.
 */
#include "OrderedPipeline.h"

#include <algorithm>
#include <thread>
#include <utility>

// frontier_[k] counts the leading items that have passed at least k stages, so it has one entry
// more than there are stages.
TOrderedPipeline::TOrderedPipeline(int count, const CommandControl& control)
    : count_(std::max(count, 0)), control_(control), items_(std::size_t(std::max(count, 0))), frontier_(1, 0) {}

void TOrderedPipeline::AddStage(Order order, Stage stage) {
  orders_.push_back(order);
  stages_.push_back(std::move(stage));
  frontier_.push_back(0);
}

void TOrderedPipeline::AdmitThrough(TWorkBudget& budget, std::function<std::int64_t(int)> bytesOf) {
  budget_ = &budget;
  bytesOf_ = std::move(bytesOf);
}

void TOrderedPipeline::CommitOnCaller(CommitStep commit) { commit_ = std::move(commit); }

// Gives up the lock while asking, so callers must look at stop_ and version_ again. The head asks
// with force, since later items may hold memory while they wait for it.
bool TOrderedPipeline::take(std::unique_lock<std::mutex>& lock, int index, std::int64_t bytes) {
  if (!budget_ || bytes <= 0) return true;
  const bool head = isHead(index);
  lock.unlock();
  const bool taken = budget_->TakeWork(std::size_t(bytes), /*force=*/head, &stopped_);
  lock.lock();
  return taken;
}

// The bytes are not added to the item's admitted ones, so runStages does not return them; they
// have to go back through Release.
bool TOrderedPipeline::Hold(int index, std::int64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stop_) return false;
    // Noted before take gives up the lock: the wait below would miss a notification sent
    // meanwhile, but version_ shows it.
    const std::uint64_t seen = version_;
    if (take(lock, index, bytes)) {
      if (!stop_) return true;
      lock.unlock();
      // stop_ can have changed only if take gave up the lock, which it does only with a budget, so
      // budget_ is set here.
      budget_->GiveWork(std::size_t(bytes));
      return false;
    }
    // Until memory is given back, the item becomes the head, or the command
    // stops; the poll covers memory the store freed on its own.
    if (version_ == seen && !stop_ && !isHead(index)) changed_.wait_for(lock, kCancelPoll);
  }
}

void TOrderedPipeline::Release(std::int64_t bytes) {
  if (bytes <= 0) return;
  if (budget_) budget_->GiveWork(std::size_t(bytes));
  std::lock_guard<std::mutex> lock(mutex_);
  ++version_;
  changed_.notify_all();
}

void TOrderedPipeline::ReleaseAdmitted(int index, std::int64_t bytes) {
  std::int64_t given = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::int64_t& admitted = items_[std::size_t(index)].bytes;
    // No more than is left of the admitted bytes, as runStages returns the rest: of 100 admitted,
    // giving 30 leaves 70, and a further 90 gives only 70.
    given = std::clamp<std::int64_t>(bytes, 0, admitted);
    admitted -= given;
  }
  Release(given);
}

bool TOrderedPipeline::EarlierPassed(int index, int stages) {
  std::lock_guard<std::mutex> lock(mutex_);
  return frontier_[std::size_t(stages)] >= index;
}

bool TOrderedPipeline::WaitForEarlier(int index, int stages) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return stop_ || frontier_[std::size_t(stages)] >= index; });
  return !stop_;
}

void TOrderedPipeline::Changed() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++version_;
  changed_.notify_all();
}

void TOrderedPipeline::OnLeftOut(std::function<void(int)> leftOut) { leftOut_ = std::move(leftOut); }

void TOrderedPipeline::advanceFrontiers() {
  for (std::size_t k = 0; k < frontier_.size(); ++k) {
    int& f = frontier_[k];
    while (f < count_ && items_[std::size_t(f)].passed >= int(k)) ++f;
  }
}

bool TOrderedPipeline::gateOpen(int index, int stage) const {
  // For item 3 at stage 1, AfterEarlier wants items 0 to 2 through stage 0; OneByOne wants them
  // through stage 1 too.
  switch (orders_[std::size_t(stage)]) {
    case Order::Any:
      return true;
    case Order::AfterEarlier:
      return frontier_[std::size_t(stage)] >= index;
    case Order::OneByOne:
      return frontier_[std::size_t(stage) + 1] >= index;
  }
  return true;
}

bool TOrderedPipeline::isHead(int index) const {
  return (headStage_ < 0 ? firstNotEnded_ : frontier_[std::size_t(headStage_)]) == index;
}

void TOrderedPipeline::end(int index) {
  // Counts as through all stages even if it broke off, so that the frontiers can move past it.
  items_[std::size_t(index)].passed = int(stages_.size());
  items_[std::size_t(index)].staged = true;
  items_[std::size_t(index)].ended = true;
  ++ended_;
  while (firstNotEnded_ < count_ && items_[std::size_t(firstNotEnded_)].ended) ++firstNotEnded_;
  ++version_;
  advanceFrontiers();
  changed_.notify_all();
}

void TOrderedPipeline::stop() {
  // stop_ is read under mutex_; stopped_ is what the budget looks at while the lock is not held.
  stop_ = stopped_ = true;
  ++version_;
  changed_.notify_all();  // items waiting for memory give up
}

bool TOrderedPipeline::runStages(std::unique_lock<std::mutex>& lock, int index) {
  Item& item = items_[std::size_t(index)];
  // A parked item comes back here and goes on at the stage whose gate held it.
  for (int k = item.passed; k < int(stages_.size()); ++k) {
    if (!gateOpen(index, k)) {
      parked_.push_back(index);
      return false;
    }
    lock.unlock();
    bool goOn = false;
    try {
      goOn = stages_[std::size_t(k)](index);
    } catch (...) {
      item.error = std::current_exception();
    }
    lock.lock();
    if (!goOn) break;
    ++item.passed;
    advanceFrontiers();
    changed_.notify_all();
  }
  item.staged = true;
  ++version_;
  if (budget_ && item.bytes > 0) budget_->GiveWork(std::size_t(std::exchange(item.bytes, 0)));
  changed_.notify_all();
  return true;
}

int TOrderedPipeline::takeReadyParked() {
  auto ready = parked_.end();
  for (auto it = parked_.begin(); it != parked_.end(); ++it)
    if (gateOpen(*it, items_[std::size_t(*it)].passed) && (ready == parked_.end() || *it < *ready)) ready = it;
  if (ready == parked_.end()) return -1;
  const int index = *ready;
  parked_.erase(ready);
  return index;
}

bool TOrderedPipeline::admit(std::unique_lock<std::mutex>& lock, int index, std::int64_t bytes) {
  // One worker at a time, so that the items are admitted in index order
  // while the others resume parked items.
  admitting_ = true;
  // take gives up the lock; without the flag a second worker could admit the same item.
  const bool taken = take(lock, index, bytes);
  admitting_ = false;
  changed_.notify_all();
  return taken;
}

void TOrderedPipeline::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // An item parked at a gate that opened goes first: it holds memory, and
    // later items wait for it.
    int index = takeReadyParked();
    bool mayWaitForMemory = false;
    if (index < 0 && nextToStart_ < count_ && !admitting_) {
      // Once stopped, an item not yet started is ended without running a stage, so that ended_ can
      // still reach count_.
      if (stop_ || control_.Cancelled()) {
        index = nextToStart_++;
        if (leftOut_) {
          lock.unlock();
          leftOut_(index);
          lock.lock();
        }
        end(index);
        continue;
      }
      const int next = nextToStart_;
      const std::uint64_t seen = version_;
      // Called with mutex_ held, and again at each retry, so bytesOf_ must not call the pipeline's
      // locking methods.
      const std::int64_t bytes = bytesOf_ ? bytesOf_(next) : 0;
      if (admit(lock, next, bytes)) {
        index = nextToStart_++;
        items_[std::size_t(index)].bytes = budget_ ? bytes : 0;
      } else {
        // Tried again once memory is given back or the item becomes the head.
        if (version_ != seen || isHead(next)) continue;
        mayWaitForMemory = true;
      }
    }
    if (index < 0) {
      // A parked item keeps idle workers here, as one of them has to resume it when its gate
      // opens.
      if (nextToStart_ >= count_ && parked_.empty()) return;
      // The poll covers memory the store freed on its own.
      if (mayWaitForMemory)
        changed_.wait_for(lock, kCancelPoll);
      else
        changed_.wait(lock);
      continue;
    }
    // A committed item ends at its commit.
    if (runStages(lock, index) && !commit_) end(index);
  }
}

void TOrderedPipeline::watchWorkers(std::unique_lock<std::mutex>& lock) {
  bool cancelPassedOn = false;
  int reported = 0;
  const auto report = [&] {
    // Several items may end between two reports: going from 3 to 6 gives one call with 6.
    if (ended_ == reported || !control_.OnProgress) return;
    reported = ended_;
    lock.unlock();
    control_.OnProgress(reported, count_);
    lock.lock();
  };
  while (ended_ < count_) {
    changed_.wait_for(lock, kCancelPoll);
    if (control_.Cancelled() && !cancelPassedOn) {
      cancelPassedOn = true;
      stop();
    }
    report();
  }
  // The last ones may finish together with the workers.
  report();
}

void TOrderedPipeline::Run(int workers) {
  if (count_ == 0) return;
  if (control_.OnProgress) control_.OnProgress(0, count_);
  std::vector<std::thread> threads;
  const int threadCount = std::clamp(workers, 1, count_);
  for (int w = 0; w < threadCount; ++w) threads.emplace_back([this] { work(); });
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (commit_)
      commitInOrder(lock);
    else
      watchWorkers(lock);
  }
  for (std::thread& t : threads) t.join();
}

void TOrderedPipeline::commitInOrder(std::unique_lock<std::mutex>& lock) {
  int committed = 0;
  while (committed < count_) {
    if (control_.Cancelled()) {
      cancelledEarly_ = true;
      break;
    }
    const int head = committed;
    const bool staged = items_[std::size_t(head)].staged;
    const std::uint64_t seen = version_;
    lock.unlock();
    // Called with staged false as well, so the commit step can work on an item still in its
    // stages.
    const Commit step = commit_(head, staged);
    lock.lock();
    if (step == Commit::Wait) {
      // Unless a stage handed something over meanwhile.
      if (version_ == seen) changed_.wait_for(lock, kCancelPoll);
      continue;
    }
    if (step == Commit::Again) continue;
    ++committed;
    end(head);
    if (control_.OnProgress) {
      lock.unlock();
      control_.OnProgress(committed, count_);
      lock.lock();
    }
  }
  // Work not committed is given up: workers stop at their next step.
  stop();
}
