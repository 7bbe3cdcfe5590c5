#include "WorkBudget.h"

#include <algorithm>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {
// Never more than this for pictures in flight: with 24-megapixel photos it
// holds a dozen or so at once, which keeps every processor busy.
constexpr std::int64_t kMaxWorkBudget = std::int64_t(2) << 30;
}  // namespace

std::int64_t DefaultWorkBudgetBytes() {
  std::int64_t physical = 0;
#ifndef _WIN32
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) physical = std::int64_t(pages) * pageSize;
#endif
  return physical > 0 ? std::min(kMaxWorkBudget, physical / 4) : kMaxWorkBudget;
}

std::int64_t PictureBytes(std::int64_t width, std::int64_t height, int bitsPerPixel, bool alpha) {
  const std::int64_t pixels = std::max<std::int64_t>(width, 0) * std::max<std::int64_t>(height, 0);
  return pixels * std::max(bitsPerPixel, 1) / 8 + (alpha ? pixels : 0);
}
