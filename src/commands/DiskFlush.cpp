#include "DiskFlush.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

[[noreturn]] void ThrowFlushError(const QString& path, int error) {
  throw std::runtime_error(QStringLiteral("Cannot flush \"%1\" to disk. %2")
                               .arg(path, QString::fromLocal8Bit(std::strerror(error)))
                               .toStdString());
}

#ifndef _WIN32
int OpenForFlush(const QString& path, int flags) {
  return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
}
#endif

}  // namespace

void StartWritingToDisk(const QString& file) {
#if defined(__linux__)
  const int fd = OpenForFlush(file, O_RDONLY);
  if (fd < 0) return;
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
#else
  (void)file;
#endif
}

void FlushFilesToDisk(const QString& folder, const QStringList& files) {
  if (files.isEmpty()) return;
  for (const QString& path : files) {
#ifdef _WIN32
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) ThrowFlushError(path, errno);
    if (::_commit(file.handle()) != 0) ThrowFlushError(path, errno);
#else
    const int fd = OpenForFlush(path, O_RDONLY);
    if (fd < 0) ThrowFlushError(path, errno);
    const int result = ::fdatasync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0) ThrowFlushError(path, error);
#endif
  }
#ifndef _WIN32
  // The new names live in the folder: flush it too.
  const int fd = OpenForFlush(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) ThrowFlushError(folder, errno);
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0) ThrowFlushError(folder, error);
#endif
}
