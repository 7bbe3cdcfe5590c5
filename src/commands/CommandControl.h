#pragma once
// How a long command reports its progress and learns that it should stop.
#include <atomic>
#include <chrono>
#include <functional>

struct CommandControl {
  // Called at the start (0 done) and after each file (Open) or entry (Create
  // & Save) is done, from the thread that runs the command, never from a
  // worker; done counts up to total.
  std::function<void(int done, int total)> OnProgress;
  // Set from any thread to stop the command; it stops within about a second.
  const std::atomic<bool>* CancelRequested = nullptr;

  bool Cancelled() const { return CancelRequested && CancelRequested->load(); }
};

// How often the calling thread looks at the cancel request while it waits.
inline constexpr std::chrono::milliseconds kCancelPoll{50};
