/*
 * Pushes written files to disk in two steps: an early start after a write, which reports nothing,
 * then a flush that waits and collects the failures.
 */
#include "DiskFlush.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "NativePath.h"

namespace {

QString FlushFailure(const QString& path, int error) {
  return QCoreApplication::translate("DiskFlush", "Cannot flush \"%1\" to disk. %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

// The errno of the failed open or flush, else 0.
int Flush(const QString& path, int flags, bool dataOnly) {
  const int fd = OpenPath(PathFromQString(path), flags);
  if (fd < 0) return errno;
  const int result = dataOnly ? ::fdatasync(fd) : ::fsync(fd);
  // Read before close, which may set errno itself.
  const int error = errno;
  ::close(fd);
  return result == 0 ? 0 : error;
}

}  // namespace

void StartWritingToDisk(const QString& file) {
#if defined(__linux__)
  // A failed open is passed over, since FlushFilesToDisk opens the file again and reports it.
  // Offset 0 with length 0 means the whole file.
  const int fd = OpenPath(PathFromQString(file), O_RDONLY);
  if (fd < 0) return;
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
#else
  (void)file;
#endif
}

void FlushFilesToDisk(const QString& folder, const QStringList& files) {
  if (files.isEmpty()) return;
  QStringList failures;
  // A failure does not end the loop, so the remaining files are still flushed and one exception
  // names all that failed.
  for (const QString& path : files)
    if (const int error = Flush(path, O_RDONLY, true)) failures << FlushFailure(path, error);
  // The new names live in the folder: flush it too.
  if (const int error = Flush(folder, O_RDONLY | O_DIRECTORY, false)) failures << FlushFailure(folder, error);
  if (!failures.isEmpty()) throw std::runtime_error(PathFromQString(failures.join(QLatin1Char('\n'))));
}
