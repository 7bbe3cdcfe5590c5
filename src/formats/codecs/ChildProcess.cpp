#include "ChildProcess.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr rlim_t kChildExtraAddressSpace = rlim_t(2) << 30;

// The program's address space in bytes, from /proc; 0 where that is not known.
rlim_t AddressSpaceInUse() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64] = {};
  const ssize_t n = ::read(fd, text, sizeof(text) - 1);
  ::close(fd);
  if (n <= 0) return 0;
  const unsigned long long pages = std::strtoull(text, nullptr, 10);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  return pageSize > 0 ? rlim_t(pages) * rlim_t(pageSize) : 0;
}

}  // namespace

rlim_t ChildAddressSpaceCap() { return AddressSpaceInUse() + kChildExtraAddressSpace; }

bool SurvivesInChild(const std::function<void()>& work, unsigned timeoutSeconds) {
  const rlim_t cap = ChildAddressSpaceCap();
  const pid_t pid = ::fork();
  if (pid < 0) return true;
  if (pid == 0) {
    // A crash ends the child at once, whatever handlers the program set.
    for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::signal(fault, SIG_DFL);
    const rlimit memory{cap, cap};
    ::setrlimit(RLIMIT_AS, &memory);
    ::alarm(timeoutSeconds);  // its default action ends the child
    // What the library or the C library says as it fails is not the
    // program's to show: the file's read error tells it.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
    try {
      work();
    } catch (...) {
    }
    ::_exit(0);  // no destructors or exit handlers of the parent's objects
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#else

bool SurvivesInChild(const std::function<void()>&, unsigned) { return true; }

#endif
