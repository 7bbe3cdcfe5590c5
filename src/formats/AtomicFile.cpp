#include "AtomicFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The permissions a newly created file gets by default: read and write for
// everyone, less the process's file-creation mask.
QFile::Permissions NewFilePermissions() {
#ifdef _WIN32
  return QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
#else
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t mode = 0666 & ~mask;
  QFile::Permissions p;
  if (mode & S_IRUSR) p |= QFile::ReadOwner | QFile::ReadUser;
  if (mode & S_IWUSR) p |= QFile::WriteOwner | QFile::WriteUser;
  if (mode & S_IRGRP) p |= QFile::ReadGroup;
  if (mode & S_IWGRP) p |= QFile::WriteGroup;
  if (mode & S_IROTH) p |= QFile::ReadOther;
  if (mode & S_IWOTH) p |= QFile::WriteOther;
  return p;
#endif
}

bool FlushToDisk(QFile& file) {
#ifdef _WIN32
  return ::_commit(file.handle()) == 0;
#else
  return ::fsync(file.handle()) == 0;
#endif
}

}  // namespace

AtomicFile::AtomicFile(const QString& targetPath) : target_(targetPath) {
  const QFileInfo info(targetPath);
  // A hidden name beside the target, so that the rename stays in one file system.
  temp_.setFileTemplate(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
  temp_.setAutoRemove(true);
  replacing_ = info.exists();
  permissions_ = replacing_ ? info.permissions() : NewFilePermissions();
}

AtomicFile::~AtomicFile() = default;

bool AtomicFile::fail(const QString& message, int error) {
  error_ = message;
  errno_ = error;
  temp_.close();
  temp_.remove();
  return false;
}

bool AtomicFile::open() {
  errno = 0;
  if (!temp_.open()) return fail(temp_.errorString(), errno);
  return true;
}

bool AtomicFile::commit() {
  errno = 0;
  if (!temp_.flush() || temp_.error() != QFileDevice::NoError) return fail(temp_.errorString(), errno);
  if (replacing_ && !FlushToDisk(temp_)) return fail(QStringLiteral("The file could not be flushed to disk"), errno);
  temp_.setPermissions(permissions_);
  const QString tempPath = temp_.fileName();
  temp_.close();
  if (temp_.error() != QFileDevice::NoError) return fail(temp_.errorString(), errno);
  std::error_code ec;
  std::filesystem::rename(std::filesystem::path(tempPath.toStdWString()),
                          std::filesystem::path(target_.toStdWString()), ec);
  if (ec) return fail(QString::fromStdString(ec.message()), 0);
  temp_.setAutoRemove(false);
  return true;
}

qint64 AtomicFile::RecordingFile::writeData(const char* data, qint64 len) {
  const qint64 written = QTemporaryFile::writeData(data, len);
  if (written != len && firstWriteError.isEmpty() && error() != QFileDevice::NoError) firstWriteError = errorString();
  return written;
}

QString AtomicFile::writeError() const {
  if (!temp_.firstWriteError.isEmpty()) return temp_.firstWriteError;
  return temp_.error() != QFileDevice::NoError ? temp_.errorString() : QString();
}

void AtomicFile::cancel() {
  temp_.close();
  temp_.remove();
}
