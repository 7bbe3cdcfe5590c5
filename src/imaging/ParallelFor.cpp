#include "ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ProcessorCount.h"

namespace {

// More threads than this rarely help a memory-bound resample and would only
// crowd a shared machine.
constexpr int kMaxThreads = 16;

thread_local bool insideParallelBody = false;

// The processors the program may run on, counted once: the pool's threads
// live as long as the process.
int hardwareThreads() {
  static const int threads = std::clamp(AvailableProcessorCount(), 1, kMaxThreads);
  return threads;
}

std::atomic<int>& requestedThreads() {
  static std::atomic<int> count{0};
  return count;
}

// One call of ParallelFor: its pieces, handed out to whichever thread asks.
// The caller waits only for pieces that are running, never for a helper that
// has not been scheduled yet: a helper that comes late finds nothing left.
struct Job {
  const std::function<void(int, int)>* body = nullptr;
  int end = 0, chunk = 1;
  std::atomic<int> next{0};
  std::atomic<int> working{0};  // threads between asking for a piece and finishing it
  std::mutex mutex;
  std::condition_variable idle;
  std::exception_ptr error;

  // Runs pieces until none is left.
  void work() {
    for (;;) {
      // Counted before asking, so that a piece handed out is always counted.
      working.fetch_add(1);
      const int first = next.fetch_add(chunk);
      if (first < end) {
        try {
          (*body)(first, std::min(end, first + chunk));
        } catch (...) {
          std::lock_guard<std::mutex> lock(mutex);
          if (!error) error = std::current_exception();
          next.store(end);  // stop handing out pieces
        }
      }
      if (working.fetch_sub(1) == 1) {
        std::lock_guard<std::mutex> lock(mutex);
        idle.notify_all();
      }
      if (first >= end) return;
    }
  }

  // After the caller's own work() returned: every piece has been handed out,
  // so once nobody is working they are all done.
  void waitUntilDone() {
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this] { return working.load() == 0; });
    if (error) std::rethrow_exception(error);
  }
};

// Worker threads started on first use and kept for the life of the process.
class Pool {
 public:
  static Pool& instance() {
    static Pool pool;
    return pool;
  }

  // Lets up to `helpers` workers join the job.
  void offer(const std::shared_ptr<Job>& job, int helpers) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (int(workers_.size()) < helpers) workers_.emplace_back([this] { run(); });
      for (int i = 0; i < helpers; ++i) queue_.push_back(job);
    }
    wake_.notify_all();
  }

  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
  }

 private:
  void run() {
    insideParallelBody = true;
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job->work();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

}  // namespace

int ImagingThreadCount() {
  const int requested = requestedThreads().load();
  return requested > 0 ? std::min(requested, kMaxThreads) : hardwareThreads();
}

void SetImagingThreadCount(int count) { requestedThreads().store(std::max(count, 0)); }

void ParallelFor(int begin, int end, int minChunk, const std::function<void(int, int)>& body) {
  if (end <= begin) return;
  const int count = end - begin;
  minChunk = std::max(minChunk, 1);
  const int threads = insideParallelBody ? 1 : std::min(ImagingThreadCount(), (count + minChunk - 1) / minChunk);
  if (threads <= 1) {
    body(begin, end);
    return;
  }
  auto job = std::make_shared<Job>();
  job->body = &body;
  job->end = end;
  // A few pieces per thread even out rows of unequal cost.
  job->chunk = std::max(minChunk, count / (threads * 4));
  job->next.store(begin);
  Pool::instance().offer(job, threads - 1);

  insideParallelBody = true;
  job->work();
  insideParallelBody = false;
  job->waitUntilDone();
}

TSerialImagingScope::TSerialImagingScope() : wasSerial_(insideParallelBody) { insideParallelBody = true; }

TSerialImagingScope::~TSerialImagingScope() { insideParallelBody = wasSerial_; }
