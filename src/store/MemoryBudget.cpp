/*
 * Settles how many bytes the picture store may hold. MemoryBudget tries three sources in turn: the
 * value kept by SetMemoryBudget, the environment variable, and a default worked out from the
 * physical memory and the cgroup limit. The set value is atomic, so threads may read and change it
 * without a lock, while the variable is read and parsed again on each call that reaches it. Bad
 * text makes ParseMemoryBudget throw, and BudgetInForce turns that into a warning and the default.
 */
#include "MemoryBudget.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include <mutex>

#include "ProcessorCount.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr std::size_t kMaxDefaultBudget = std::size_t(2) << 30;  // 2 GiB
// The least default budget, whatever the limits say: room for a few decoded photos.
constexpr std::size_t kMinDefaultBudget = std::size_t(64) << 20;
// Used when the system does not tell its memory size.
constexpr std::size_t kFallbackPhysicalMemory = std::size_t(4) << 30;

std::atomic<std::size_t> setBudget{0};  // 0: not set

// From this size on a block is mapped on its own: a file's bytes, a decoded
// picture. Smaller ones (rows, thumbnails, previews) stay in the heaps.
constexpr int kLargeAllocation = 4 << 20;

std::size_t PhysicalMemory() {
#ifdef _WIN32
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (GlobalMemoryStatusEx(&status)) return std::size_t(status.ullTotalPhys);
#else
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && pageSize > 0) return std::size_t(pages) * std::size_t(pageSize);
#endif
  return kFallbackPhysicalMemory;
}

std::invalid_argument BadBudget(const std::string& text) {
  return std::invalid_argument("Invalid memory budget \"" + text +
                               "\": give a size such as 1500M, 2G or a number of bytes");
}

int ShiftOfSuffix(char suffix) {
  switch (std::toupper(static_cast<unsigned char>(suffix))) {
    case 'K': return 10;
    case 'M': return 20;
    case 'G': return 30;
    case 'T': return 40;
    default: return -1;
  }
}

}  // namespace

std::size_t DefaultMemoryBudgetFor(std::size_t physicalMemory, std::int64_t cgroupLimit) {
  std::size_t budget = std::min(kMaxDefaultBudget, physicalMemory / 4);
  // With 16 GiB of memory the budget starts at 2 GiB; a cgroup limit of 1 GiB lowers it to 256
  // MiB, and one of 100 MiB to 25 MiB, which the floor raises to 64 MiB.
  if (cgroupLimit > 0) budget = std::min(budget, std::size_t(cgroupLimit) / 4);
  // A limit too small to hold one photo still leaves room to work.
  return std::max(budget, kMinDefaultBudget);
}

std::size_t DefaultMemoryBudget() { return DefaultMemoryBudgetFor(PhysicalMemory(), ProcessMemoryLimit()); }

std::size_t ParseMemoryBudget(const std::string& text) {
  std::size_t pos = 0;
  std::size_t value = 0;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    const std::size_t digit = std::size_t(text[pos] - '0');
    // Checked before multiplying, because unsigned arithmetic would wrap silently to a small,
    // valid-looking number.
    if (value > (kMax - digit) / 10) throw BadBudget(text);
    value = value * 10 + digit;
    ++pos;
  }
  // No leading digit: this refuses the empty text, a sign and a leading space.
  if (pos == 0) throw BadBudget(text);
  int shift = 0;
  if (pos < text.size()) {
    shift = ShiftOfSuffix(text[pos]);
    if (shift < 0) throw BadBudget(text);
    ++pos;
    std::string rest = text.substr(pos);
    for (char& c : rest) c = char(std::toupper(static_cast<unsigned char>(c)));
    // "512kiB" passes, but "10B" has already failed above, since B alone is no unit.
    if (!rest.empty() && rest != "B" && rest != "IB") throw BadBudget(text);
  }
  // The shift would drop high bits without notice, hence the comparison first. "1500M" gives 1500
  // << 20 = 1572864000.
  if (value == 0 || value > (kMax >> shift)) throw BadBudget(text);
  return value << shift;
}

std::size_t MemoryBudget() {
  if (const std::size_t set = setBudget.load()) return set;
  const char* variable = std::getenv(kMemoryBudgetVariable);
  if (variable && *variable) {
    try {
      return ParseMemoryBudget(variable);
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(std::string(kMemoryBudgetVariable) + ": " + e.what());
    }
  }
  return DefaultMemoryBudget();
}

std::size_t BudgetInForce() {
  try {
    return MemoryBudget();
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "%s; the default memory budget is used\n", e.what());
    return DefaultMemoryBudget();
  }
}

void SetMemoryBudget(std::size_t bytes) { setBudget.store(bytes); }

void KeepLargeAllocationsMapped() {
#ifdef __GLIBC__
  static std::once_flag once;
  // Setting the threshold explicitly also stops glibc from adjusting it by itself.
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, kLargeAllocation); });
#endif
}
