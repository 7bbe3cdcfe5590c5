#include "OwnFilesAtExit.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "AtomicFile.h"

namespace {

// A folder's path, written by one noting thread at a time and read by the
// removal only when complete.
struct TFolderSlot {
  enum : int { kFree, kWriting, kReady };
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "read where no lock may be taken");

// Output folders: a handful in any ordinary run; a long session saving into
// many folders overwrites the oldest notes.
constexpr unsigned kTemporaryFolderSlots = 64;
// Spool folders: one per spool alive at a time.
constexpr int kOwnFolderSlots = 16;

TFolderSlot temporaryFolders[kTemporaryFolderSlots];
std::atomic<unsigned> nextTemporaryFolder{0};
TFolderSlot ownFolders[kOwnFolderSlots];

// kTemporaryFilePrefix, this process's id and "-": the start of the names of
// its temporary files. Made before the first folder is noted.
char ownPrefix[64];
std::once_flag ownPrefixMade;

void MakeOwnPrefix() {
  std::snprintf(ownPrefix, sizeof ownPrefix, "%s%ld-", kTemporaryFilePrefix, long(::getpid()));
}

bool Write(TFolderSlot& slot, const std::string& path) {
  int expected = slot.state.load();
  if (expected == TFolderSlot::kWriting || !slot.state.compare_exchange_strong(expected, TFolderSlot::kWriting))
    return false;
  std::memcpy(slot.path, path.c_str(), path.size() + 1);
  slot.state.store(TFolderSlot::kReady);
  return true;
}

bool StartsWith(const char* name, const char* prefix) {
  for (; *prefix; ++name, ++prefix)
    if (*name != *prefix) return false;
  return true;
}

bool IsDotOrDotDot(const char* name) { return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])); }

// One entry as the kernel's getdents64 lays it out.
struct TDirectoryEntry {
  ino64_t inode;
  off64_t next;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// Removes the folder's entries whose name starts with prefix (every entry
// when prefix is empty), reading the folder again until a pass removes
// nothing: removing while reading may skip entries.
void RemoveEntries(const char* folder, const char* prefix) {
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  alignas(TDirectoryEntry) char buffer[8192];
  for (int pass = 0; pass < 8; ++pass) {
    if (::lseek(fd, 0, SEEK_SET) != 0) break;
    int removed = 0;
    for (;;) {
      const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const TDirectoryEntry*>(buffer + at);
        at += entry->length;
        if (IsDotOrDotDot(entry->name) || !StartsWith(entry->name, prefix)) continue;
        if (::unlinkat(fd, entry->name, 0) == 0 || ::unlinkat(fd, entry->name, AT_REMOVEDIR) == 0) ++removed;
      }
    }
    if (removed == 0) break;
  }
  ::close(fd);
}

}  // namespace

void NoteTemporaryFileFolder(const std::string& absoluteFolder) {
  if (absoluteFolder.empty() || absoluteFolder.size() >= PATH_MAX) return;
  std::call_once(ownPrefixMade, MakeOwnPrefix);
  for (unsigned tries = 0; tries < kTemporaryFolderSlots; ++tries)
    if (Write(temporaryFolders[nextTemporaryFolder++ % kTemporaryFolderSlots], absoluteFolder)) return;
}

int NoteOwnFolder(const std::string& absoluteFolder) {
  if (absoluteFolder.empty() || absoluteFolder.size() >= PATH_MAX) return -1;
  for (int number = 0; number < kOwnFolderSlots; ++number) {
    int expected = TFolderSlot::kFree;
    if (ownFolders[number].state.compare_exchange_strong(expected, TFolderSlot::kWriting)) {
      std::memcpy(ownFolders[number].path, absoluteFolder.c_str(), absoluteFolder.size() + 1);
      ownFolders[number].state.store(TFolderSlot::kReady);
      return number;
    }
  }
  return -1;
}

void ForgetOwnFolder(int number) {
  if (number >= 0 && number < kOwnFolderSlots) ownFolders[number].state.store(TFolderSlot::kFree);
}

void RemoveOwnFilesAtOnce() {
  // A folder is ready only after the prefix was made.
  for (TFolderSlot& slot : temporaryFolders)
    if (slot.state.load() == TFolderSlot::kReady) RemoveEntries(slot.path, ownPrefix);
  for (TFolderSlot& slot : ownFolders) {
    if (slot.state.load() != TFolderSlot::kReady) continue;
    RemoveEntries(slot.path, "");
    ::rmdir(slot.path);
  }
}
