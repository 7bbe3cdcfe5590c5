/*
 * Keeps source files readable through a process-wide pool of open descriptors and decides whether
 * the bytes behind them are still those first read. Opening a file records its identity and puts
 * it at the recent end of one shared list. Compare, WithDescriptor and Read first obtain a
 * descriptor, reopening by path if the pool had closed it, and then check the identity again on
 * that very descriptor. One mutex guards the list and each file's descriptor fields, while
 * opening, reading and nearly all closing happen outside it.
 */
#include "TSourceFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libdeflate.h>

#include "NativePath.h"

namespace {

// Descriptors left to everything else (codecs, Qt, the spool, outputs).
constexpr rlim_t kDescriptorsKeptFree = 1024;
constexpr std::size_t kMinDescriptorCap = 16;
constexpr std::size_t kMaxDescriptorCap = std::size_t(1) << 20;
// Closed at once when an open finds none left.
constexpr std::size_t kClosedWhenShort = 64;

// Raises the soft limit first, so that the share is taken from the raised value. A soft limit of
// 4096 gives 3072, one of 1024 gives 512, and one of 20 gives 10, which is lifted to 16.
std::size_t DefaultDescriptorCap() {
  RaiseDescriptorLimit();
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return kMinDescriptorCap;
  if (limit.rlim_cur == RLIM_INFINITY) return kMaxDescriptorCap;
  const rlim_t soft = limit.rlim_cur;
  const rlim_t cap = soft > 2 * kDescriptorsKeptFree ? soft - kDescriptorsKeptFree : soft / 2;
  return std::clamp(std::size_t(cap), kMinDescriptorCap, kMaxDescriptorCap);
}

}  // namespace

// Owns the fd and closes it when the last holder goes. A file dropped from the list while another
// thread reads it therefore keeps its descriptor open until that read ends.
struct TSourceFile::Descriptor {
  int fd;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() { ::close(fd); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

// The open descriptors of every source file, the least recently used first.
class TSourceDescriptors {
 public:
  static TSourceDescriptors& Instance() {
    static TSourceDescriptors instance;
    return instance;
  }
  std::mutex mutex;

  // The caller holds the lock; what is closed goes with the returned holders.
  void Opened(const TSourceFile& file, std::vector<std::shared_ptr<const TSourceFile::Descriptor>>& closed) {
    // The newest goes to the end and the cap is at least 1, so making room never closes the file
    // just added.
    file.lruPosition_ = lru_.insert(lru_.end(), &file);
    file.inLru_ = true;
    closeOldest(lru_.size() > cap_ ? lru_.size() - cap_ : 0, closed);
  }
  void Used(const TSourceFile& file) {
    // Splicing moves the node without invalidating lruPosition_.
    if (file.inLru_) lru_.splice(lru_.end(), lru_, file.lruPosition_);
  }
  void Gone(const TSourceFile& file) {
    if (file.inLru_) lru_.erase(file.lruPosition_);
    file.inLru_ = false;
  }
  // Moves the descriptors into closed instead of closing them here, so that the caller can let go
  // of them after unlocking.
  void closeOldest(std::size_t count, std::vector<std::shared_ptr<const TSourceFile::Descriptor>>& closed) {
    for (; count > 0 && !lru_.empty(); --count) {
      const TSourceFile* oldest = lru_.front();
      lru_.pop_front();
      oldest->inLru_ = false;
      closed.push_back(std::move(oldest->descriptor_));
      oldest->descriptor_.reset();
    }
  }
  void SetCap(std::size_t cap) { cap_ = cap > 0 ? cap : DefaultDescriptorCap(); }
  std::size_t Count() const { return lru_.size(); }
  std::size_t Cap() const { return cap_; }

  // Opens path read-only; when the process has no descriptor left, closes
  // some of the least recently used and tries once more.
  int OpenReadOnly(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting when the path names a FIFO; Open rejects such a file
    // afterwards.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    int fd = OpenPath(path, flags);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
      std::vector<std::shared_ptr<const TSourceFile::Descriptor>> closed;
      {
        // Takes the lock itself, so the caller must not hold it.
        std::lock_guard<std::mutex> lock(mutex);
        closeOldest(kClosedWhenShort, closed);
      }
      // The holders must go before the second attempt, since only their destruction gives
      // descriptors back to the process.
      closed.clear();
      fd = OpenPath(path, flags);
    }
    return fd;
  }

 private:
  TSourceDescriptors() : cap_(DefaultDescriptorCap()) {}
  std::list<const TSourceFile*> lru_;
  std::size_t cap_;
};

SourceChangedError::SourceChangedError(const std::string& path)
    : PictureReadError("\"" + path + "\" changed after it was opened; open it again"), path_(path) {}

void RaiseDescriptorLimit() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  });
}

std::shared_ptr<TSourceFile> TSourceFile::Open(const std::string& path) {
  const int fd = TSourceDescriptors::Instance().OpenReadOnly(path);
  if (fd < 0) return nullptr;
  TFileIdentity identity;
  struct stat status {};
  // No Descriptor owns the fd yet, so a failure here has to close it by hand.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !FileIdentityOfDescriptor(fd, identity)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<TSourceFile>(path, fd, identity);
}

// Takes over fd. closed is declared before the lock and so destroyed after it, which keeps the
// closing of other files' descriptors outside the lock.
TSourceFile::TSourceFile(std::string path, int fd, const TFileIdentity& identity)
    : path_(std::move(path)), identity_(identity) {
  auto& descriptors = TSourceDescriptors::Instance();
  std::vector<std::shared_ptr<const Descriptor>> closed;
  std::lock_guard<std::mutex> lock(descriptors.mutex);
  descriptor_ = std::make_shared<const Descriptor>(fd);
  descriptors.Opened(*this, closed);
}

// Leaves the list before the object dies, since the list holds plain pointers. The descriptor
// itself is released after the body, once the lock is gone.
TSourceFile::~TSourceFile() {
  auto& descriptors = TSourceDescriptors::Instance();
  std::lock_guard<std::mutex> lock(descriptors.mutex);
  descriptors.Gone(*this);
}

namespace {

TSourceFile::Match Compared(const TFileIdentity& now, const TFileIdentity& read) {
  if (now == read) return TSourceFile::Match::Same;
  // Borrows the recorded change time and compares the rest: if only changedNs moved from 5 to 7
  // the result is OnlyChangeTime, but if the size differs too it is Changed.
  TFileIdentity sameChange = now;
  sameChange.changedNs = read.changedNs;
  return sameChange == read ? TSourceFile::Match::OnlyChangeTime : TSourceFile::Match::Changed;
}

}  // namespace

std::shared_ptr<const TSourceFile::Descriptor> TSourceFile::descriptor() const {
  auto& descriptors = TSourceDescriptors::Instance();
  {
    std::lock_guard<std::mutex> lock(descriptors.mutex);
    if (descriptor_) {
      descriptors.Used(*this);
      return descriptor_;
    }
  }
  // Closed for want of descriptors: the file at the path must still be the one read.
  const int fd = descriptors.OpenReadOnly(path_);
  if (fd < 0) return nullptr;
  // Owned from here on, so each return below closes the fd unless it was stored.
  auto reopened = std::make_shared<const Descriptor>(fd);
  TFileIdentity now;
  // A moved change time alone is let through, because the callers judge it themselves: Read by
  // checksum, WithDescriptor by refusing.
  if (!FileIdentityOfDescriptor(fd, now) || Compared(now, identity_) == Match::Changed) return nullptr;
  std::vector<std::shared_ptr<const Descriptor>> closed;
  std::lock_guard<std::mutex> lock(descriptors.mutex);
  if (descriptor_) return descriptor_;  // reopened by another thread meanwhile
  descriptor_ = reopened;
  descriptors.Opened(*this, closed);
  return reopened;
}


TSourceFile::Match TSourceFile::Compare() const {
  const auto held = descriptor();
  TFileIdentity now;
  if (!held || !FileIdentityOfDescriptor(held->fd, now)) return Match::Changed;
  return Compared(now, identity_);
}

// Stricter than Read: a moved change time alone is refused, as no bytes are compared here. The
// lock is not held during use, and held keeps the fd open only until use returns, so use must not
// keep or close it.
bool TSourceFile::WithDescriptor(const std::function<void(int fd)>& use) const {
  const auto held = descriptor();
  TFileIdentity now;
  if (!held || !FileIdentityOfDescriptor(held->fd, now) || now != identity_) return false;
  use(held->fd);
  return true;
}

std::uint32_t TSourceFile::ChecksumOf(const std::uint8_t* data, std::size_t size) {
  // The CRC-32 of zlib, computed with the processor's carry-less multiply.
  return std::uint32_t(libdeflate_crc32(0, data, size));
}

std::shared_ptr<const TFileData> TSourceFile::Read(std::uint32_t checksum) const {
  const auto held = descriptor();
  TFileIdentity before, after;
  if (!held || !FileIdentityOfDescriptor(held->fd, before) || Compared(before, identity_) == Match::Changed)
    throw SourceChangedError(path_);
  const auto size = std::size_t(identity_.size);
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
  const int error = ReadFullyAt(held->fd, bytes.get(), size, 0);
  if (error > 0) throw FileOpenError("Cannot open file \"" + path_ + "\". " + std::strerror(error));
  if (error < 0) throw SourceChangedError(path_);
  // Changed while it was read: what was read may be part old, part new.
  if (!FileIdentityOfDescriptor(held->fd, after)) throw SourceChangedError(path_);
  const Match match = Compared(after, identity_);
  // Comparing with before as well catches a change time that moved during the read: recorded 5,
  // before 7 and after 9 would pass both identity checks, yet is refused.
  if (match == Match::Changed || after != before) throw SourceChangedError(path_);
  // The checksum is computed only when the change time differs from the recorded one; an unchanged
  // identity is accepted without that cost.
  if (match == Match::OnlyChangeTime && ChecksumOf(bytes.get(), size) != checksum) throw SourceChangedError(path_);
  return std::make_shared<const TFileData>(path_, std::move(bytes), size);
}

// Applies the new cap at once: with 20 listed and a cap of 16, the 4 least recently used are
// closed, or as soon as their current readers finish.
void TSourceFile::SetDescriptorCap(std::size_t cap) {
  auto& descriptors = TSourceDescriptors::Instance();
  std::vector<std::shared_ptr<const Descriptor>> closed;
  std::lock_guard<std::mutex> lock(descriptors.mutex);
  descriptors.SetCap(cap);
  descriptors.closeOldest(descriptors.Count() > descriptors.Cap() ? descriptors.Count() - descriptors.Cap() : 0, closed);
}

// Counts the listed files; a descriptor already dropped from the list but still held by a reader
// is not included.
std::size_t TSourceFile::OpenDescriptors() {
  auto& descriptors = TSourceDescriptors::Instance();
  std::lock_guard<std::mutex> lock(descriptors.mutex);
  return descriptors.Count();
}
