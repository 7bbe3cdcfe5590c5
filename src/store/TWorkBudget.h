#pragma once
// Memory that work in flight takes from the one budget, seen by whoever
// schedules the work (the ordered pipeline) without knowing what else holds
// the budget.
#include <atomic>
#include <cstddef>

class TWorkBudget {
 public:
  virtual ~TWorkBudget() = default;
  // Takes bytes when they fit, after making what room can be made; force
  // takes them even past the budget (work that must never wait). False, and
  // nothing taken, when they do not fit or once *stop is set (which may be
  // null).
  virtual bool TakeWork(std::size_t bytes, bool force, const std::atomic<bool>* stop) = 0;
  virtual void GiveWork(std::size_t bytes) = 0;
};
