#pragma once
// The memory a command's workers may hold at once for pictures in flight.
// A worker asks before it takes more; it waits while the pictures already held
// would not leave room, except when nothing is held (a picture larger than the
// whole budget then runs alone) or when it does the work everyone else waits
// for (the next entry in order), which never waits so that the order always
// moves on.
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The bytes of a decoded picture of that size and depth, with its alpha channel.
std::int64_t PictureBytes(std::int64_t width, std::int64_t height, int bitsPerPixel, bool alpha);

class WorkBudget {
 public:
  explicit WorkBudget(std::int64_t bytes) : limit_(bytes) {}

  // Takes bytes, waiting as the rules above say; waitAllowed() is asked anew
  // at every wake-up (false: take now). False, and nothing taken, once stop()
  // was called. aloneWhenEmpty false: a picture larger than the budget waits
  // until waitAllowed() says no, even when nothing is held (for work that
  // may wait until its turn comes, whoever holds memory by then).
  template <class WaitAllowed>
  bool Acquire(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, std::int64_t bytes,
               WaitAllowed waitAllowed, const bool& stop, bool aloneWhenEmpty = true) {
    changed.wait(lock, [&] {
      return stop || (aloneWhenEmpty && held_ == 0) || held_ + bytes <= limit_ || !waitAllowed();
    });
    if (stop) return false;
    held_ += bytes;
    return true;
  }
  // Gives bytes back; the caller holds the lock and notifies.
  void Release(std::int64_t bytes) { held_ -= bytes; }
  std::int64_t Held() const { return held_; }

 private:
  std::int64_t limit_;
  std::int64_t held_ = 0;
};
