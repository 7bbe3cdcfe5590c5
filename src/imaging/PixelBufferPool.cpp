#include "PixelBufferPool.h"

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#endif

namespace pixel_buffers {
namespace {

using Clock = std::chrono::steady_clock;

// Every pooled buffer starts with its real size, since a buffer handed out
// may be somewhat larger than the size asked for (and given back with).
constexpr std::size_t kHeaderBytes = 64;
// A buffer serves a request of at least this part of its size.
constexpr std::size_t kFitDivisor = 8;

struct IdleBuffer {
  void* block;
  std::size_t size;
  Clock::time_point since;
};

void* NewBlock(std::size_t size) {
  void* block = ::operator new(size + kHeaderBytes);
  *static_cast<std::size_t*>(block) = size;
  return block;
}
std::size_t SizeOf(void* block) { return *static_cast<std::size_t*>(block); }
void* DataOf(void* block) { return static_cast<std::uint8_t*>(block) + kHeaderBytes; }
void* BlockOf(void* data) { return static_cast<std::uint8_t*>(data) - kHeaderBytes; }

class TPool {
 public:
  TPool() {
#ifdef __linux__
    // A forked child (converters run in one) must find the lock free; it
    // has no releasing thread, so it keeps nothing.
    pthread_atfork([] { Get().mutex_.lock(); }, [] { Get().mutex_.unlock(); },
                   [] {
                     Get().forked_ = true;
                     Get().mutex_.unlock();
                   });
#endif
  }

  static TPool& Get() {
    static TPool* pool = new TPool;  // never destroyed: buffers may be given back during exit
    return *pool;
  }

  void* Take(std::size_t bytes) {
    std::deque<IdleBuffer> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        if (it->size >= bytes && it->size - bytes <= it->size / kFitDivisor) {
          void* block = it->block;
          idleBytes_ -= it->size;
          idle_.erase(it);
          ++reused_;
          return DataOf(block);
        }
      }
      ++fresh_;
      if (bytes > kMaxIdleBytes) {
        ++largeLent_;
        dropped.swap(idle_);
        idleBytes_ = 0;
      }
    }
    Free(dropped);
    return DataOf(NewBlock(bytes));
  }

  void Give(void* block) {
    const std::size_t size = SizeOf(block);
    std::deque<IdleBuffer> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (size > kMaxIdleBytes) --largeLent_;
      // While a picture larger than the pool is alive, memory is short: keep nothing.
      if (forked_ || size > kMaxIdleBytes || largeLent_ > 0) {
        dropped.push_back({block, size, Clock::now()});
      } else {
        while (!idle_.empty() && (idle_.size() >= kMaxIdleBuffers || idleBytes_ + size > kMaxIdleBytes)) {
          dropped.push_back(idle_.front());  // the oldest makes room
          idleBytes_ -= idle_.front().size;
          idle_.pop_front();
        }
        idle_.push_back({block, size, Clock::now()});
        idleBytes_ += size;
        StartReleaser();
        wake_.notify_one();
      }
    }
    Free(dropped);
  }

  void ReleaseIdle(std::size_t bytes) {
    std::deque<IdleBuffer> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::size_t released = 0;
      while (!idle_.empty() && released < bytes) {
        released += idle_.front().size;
        idleBytes_ -= idle_.front().size;
        dropped.push_back(idle_.front());
        idle_.pop_front();
      }
    }
    Free(dropped);
  }

  TPoolCounts Counts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {idle_.size(), idleBytes_, reused_, fresh_};
  }

 private:
  static void Free(std::deque<IdleBuffer>& buffers) {
    for (const IdleBuffer& buffer : buffers) ::operator delete(buffer.block);
  }

  void StartReleaser() {
    if (releaserStarted_) return;
    releaserStarted_ = true;
    std::thread([this] { ReleaseWhenIdle(); }).detach();
  }

  // Hands back each buffer that stayed idle for kIdleMilliseconds.
  void ReleaseWhenIdle() {
    const auto idleTime = std::chrono::milliseconds(kIdleMilliseconds);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (idle_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const Clock::time_point due = idle_.front().since + idleTime;
      if (Clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      const IdleBuffer oldest = idle_.front();
      idle_.pop_front();
      idleBytes_ -= oldest.size;
      lock.unlock();
      ::operator delete(oldest.block);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<IdleBuffer> idle_;  // oldest first
  std::size_t idleBytes_ = 0;
  std::size_t reused_ = 0;
  std::size_t fresh_ = 0;
  std::size_t largeLent_ = 0;  // buffers larger than kMaxIdleBytes not given back yet
  bool releaserStarted_ = false;
  bool forked_ = false;
};

}  // namespace

void* Take(std::size_t bytes) {
  if (bytes < kPooledMinBytes) return ::operator new(bytes);
  return TPool::Get().Take(bytes);
}

void Give(void* data, std::size_t bytes) {
  if (data == nullptr) return;
  if (bytes < kPooledMinBytes) {
    ::operator delete(data);
    return;
  }
  TPool::Get().Give(BlockOf(data));
}

void ReleaseIdle() { TPool::Get().ReleaseIdle(SIZE_MAX); }
void ReleaseIdle(std::size_t bytes) { TPool::Get().ReleaseIdle(bytes); }

TPoolCounts Counts() { return TPool::Get().Counts(); }

}  // namespace pixel_buffers
