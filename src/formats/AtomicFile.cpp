#include "AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "OwnOutputMark.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The temporary file's name, short and fixed, so that every name the folder
// accepts can be written: a name built from the target's would be too long
// for a target name near the file system's limit (255 bytes).
const char* const kTemporaryNameTemplate = "/.create-thumbnail-XXXXXX";
// Links followed before the target counts as a loop, as the system's own limit.
constexpr int kMaxLinkHops = 40;

// The file a write replaces: the final target of the links that path names,
// or path itself. Empty when the links loop.
QString ResolveLinks(const QString& path) {
  QString current = QFileInfo(path).absoluteFilePath();
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    const QFileInfo info(current);
    if (!info.isSymLink()) return current;
    current = info.symLinkTarget();
  }
  return QString();
}

// A file without any write permission (which the super-user could rename
// over all the same) or one this user may not write.
bool IsReadOnly(const QFileInfo& info) {
  const QFile::Permissions writable = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
  return !(info.permissions() & writable) || !info.isWritable();
}

// Moves the file to the user's trash. The trash's parent folder is made
// first, as the freedesktop.org trash asks: without it Qt 6.4 moves the file
// into a "files" folder of the working directory and calls that success. A
// file that lands anywhere but in a trash folder is put back.
bool MoveToTrash(const QString& path) {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (!data.isEmpty()) QDir().mkpath(data);
  QString inTrash;
  if (!QFile::moveToTrash(path, &inTrash)) return false;
  if (QDir::isAbsolutePath(inTrash)) return true;
  QFile::rename(inTrash, path);
  QFile::remove(QFileInfo(inTrash).dir().filePath(QStringLiteral("../info/") + QFileInfo(inTrash).fileName() +
                                                  QStringLiteral(".trashinfo")));
  return false;
}

// The system's reason when a name is one it cannot hold (a part longer than
// the file system allows), else 0.
int NameError(const QString& path) {
#ifdef _WIN32
  (void)path;
  return 0;
#else
  struct stat status;
  if (::lstat(QFile::encodeName(path).constData(), &status) == 0) return 0;
  return errno == ENAMETOOLONG ? ENAMETOOLONG : 0;
#endif
}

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

AtomicFile::AtomicFile(const QString& targetPath, TExistingFilePolicy policy) : target_(targetPath), policy_(policy) {
  temp_.setAutoRemove(true);
}

AtomicFile::~AtomicFile() = default;

bool AtomicFile::fail(const QString& message, int error) {
  error_ = message;
  errno_ = error;
  cancel();
  return false;
}

bool AtomicFile::checkTarget() {
  const QString resolved = ResolveLinks(target_);
  if (resolved.isEmpty()) return fail(QString::fromLocal8Bit(std::strerror(ELOOP)), ELOOP);
  target_ = resolved;
  if (const int error = NameError(target_)) return fail(QString::fromLocal8Bit(std::strerror(error)), error);
  const QFileInfo info(target_);
  replacing_ = info.exists();
  // A pipe or a device at the name is no picture to replace, and reading it
  // for the program's mark could wait forever.
  if (replacing_ && !info.isFile() && !info.isDir())
    return fail(QStringLiteral("The existing file is not a regular file"), 0);
  if (replacing_ && IsReadOnly(info)) return fail(QStringLiteral("The existing file is read-only"), 0);
  permissions_ = replacing_ ? info.permissions() : NewFilePermissions();
  // A hidden name beside the target, so that the rename stays in one file system.
  temp_.setFileTemplate(info.absolutePath() + QLatin1String(kTemporaryNameTemplate));
  return true;
}

bool AtomicFile::open() {
  if (!checkTarget()) return false;
  errno = 0;
  if (!temp_.open()) return fail(temp_.errorString(), errno);
  return true;
}

bool AtomicFile::moveForeignFileToTrash() {
  if (policy_ != TExistingFilePolicy::TrashForeign || !QFileInfo::exists(target_) ||
      CarriesOwnOutputMark(target_))
    return true;
  if (!MoveToTrash(target_))
    return fail(QStringLiteral("A file that this program did not write is at that name and cannot be moved to "
                               "the trash, so it is left as it is"),
                0);
  trashed_ = true;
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
  if (!moveForeignFileToTrash()) return false;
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
  if (!temp_.fileName().isEmpty()) temp_.remove();
}
