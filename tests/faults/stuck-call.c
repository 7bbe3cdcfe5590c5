// Loaded with LD_PRELOAD: read, pread, write and pwrite on a file whose path
// matches the shell pattern $STUCK_ON never return, as a call into a library that hangs on a dead
// network share. The first such call creates the file $STUCK_MARK, so that a
// test knows the program is stuck.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

static int IsStuckFile(int fd) {
  const char* pattern = getenv("STUCK_ON");
  if (!pattern || !*pattern) return 0;
  char link[64];
  char path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return 0;
  path[length] = '\0';
  return fnmatch(pattern, path, 0) == 0;
}

static void StayForever(void) {
  const char* mark = getenv("STUCK_MARK");
  if (mark) close(open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  for (;;) pause();
}

ssize_t read(int fd, void* data, size_t size) {
  static ssize_t (*real)(int, void*, size_t);
  if (!real) real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  if (IsStuckFile(fd)) StayForever();
  return real(fd, data, size);
}

ssize_t pread64(int fd, void* data, size_t size, off64_t offset) {
  static ssize_t (*real)(int, void*, size_t, off64_t);
  if (!real) real = (ssize_t(*)(int, void*, size_t, off64_t))dlsym(RTLD_NEXT, "pread64");
  if (IsStuckFile(fd)) StayForever();
  return real(fd, data, size, offset);
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) { return pread64(fd, data, size, offset); }

ssize_t write(int fd, const void* data, size_t size) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (IsStuckFile(fd)) StayForever();
  return real(fd, data, size);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  static ssize_t (*real)(int, const void*, size_t, off64_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t, off64_t))dlsym(RTLD_NEXT, "pwrite64");
  if (IsStuckFile(fd)) StayForever();
  return real(fd, data, size, offset);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) { return pwrite64(fd, data, size, offset); }
