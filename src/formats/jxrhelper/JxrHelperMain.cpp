// ct-jxr-decode: the program's HD Photo decodes, each in a process of its
// own (see JxrHelperProtocol.h). Small, so that starting it costs little
// whatever the size of the program that starts it.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "JxrHelperProtocol.h"

namespace {

bool SendAll(const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t sent = write(kJxrControlFd, p, size);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    p += sent;
    size -= std::size_t(sent);
  }
  return true;
}

bool ReceiveAll(void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = read(kJxrControlFd, p, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    size -= std::size_t(got);
  }
  return true;
}

// The program stopped the decode (it refused the picture, or went away).
struct Stopped {};

std::uint8_t* MapRegion(std::size_t size) {
  if (ftruncate(kJxrOutputFd, off_t(size)) != 0) return nullptr;
  // Populated at once: one call instead of a fault per page.
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, kJxrOutputFd, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(memory);
}

}  // namespace

int main() {
  struct stat facts {};
  if (fstat(kJxrInputFd, &facts) != 0 || facts.st_size <= 0) return 2;
  const std::size_t size = std::size_t(facts.st_size);
  void* input = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, kJxrInputFd, 0);
  if (input == MAP_FAILED) return 2;
  JxrReport report;
  try {
    DecodeJxr(
        static_cast<const std::uint8_t*>(input), size,
        [](const JxrFacts& picture) {
          JxrReport asking;
          asking.facts = true;
          asking.pictureFacts = picture;
          JxrAnswer answer;
          if (!SendAll(&asking, sizeof asking) || !ReceiveAll(&answer, sizeof answer) || answer.scale <= 0)
            throw Stopped();
          return answer.scale;
        },
        MapRegion, report.decoded);
  } catch (const Stopped&) {
    return 0;
  } catch (const std::exception& e) {
    std::strncpy(report.decoded.message, e.what(), sizeof(report.decoded.message) - 1);
  }
  return SendAll(&report, sizeof report) ? 0 : 2;
}
