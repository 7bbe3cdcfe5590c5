#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "NativePath.h"
#include "OwnFilesAtExit.h"
#include "OwnOutputMark.h"

const char* const kTemporaryFilePrefix = ".create-thumbnail-";

namespace {

// Links followed before the target counts as a loop, as the system's own limit.
constexpr int kMaxLinkHops = 40;
// Random names tried before giving up on making the temporary file.
constexpr int kMaxNameTries = 100;
// The part of an existing file read for the program's mark: the mark sits in
// the header, and a huge file is mapped, not read.
constexpr off_t kMarkReadLimit = off_t(1) << 20;

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The file a write replaces: the final target of the links that path names,
// or path itself. Empty (errno ELOOP) when the links loop.
std::string ResolveLinks(const std::string& path) {
  std::string current = AbsolutePath(path);
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat status {};
    if (StatPath(current, status, false) != 0 || !S_ISLNK(status.st_mode)) return current;
    const TParentFolder folder(current);
    std::vector<char> target(std::size_t(status.st_size > 0 ? status.st_size : 4096) + 1);
    const ssize_t length = folder.IsOpen() ? ::readlinkat(folder.Fd(), folder.Leaf().c_str(), target.data(),
                                                          target.size())
                                           : -1;
    if (length < 0 || std::size_t(length) >= target.size()) return current;  // the write then reports why
    const std::string link(target.data(), std::size_t(length));
    current = link[0] == '/' ? link : FolderOfPath(current) + "/" + link;
  }
  errno = ELOOP;
  return std::string();
}

// A file without any write permission (which the super-user could rename
// over all the same) or one this user may not write.
bool IsReadOnly(const TParentFolder& folder, const struct stat& status) {
  if (!(status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) return true;
  return ::faccessat(folder.Fd(), folder.Leaf().c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// Moves the file to the user's trash. The trash's parent folder is made
// first, as the freedesktop.org trash asks: without it Qt 6.4 moves the file
// into a "files" folder of the working directory and calls that success. A
// file that lands anywhere but in a trash folder is put back.
bool MoveToTrash(const std::string& target) {
  const QString path = PathToQString(target);
  if (QFile::encodeName(path).toStdString() != target || target.size() >= PATH_MAX)
    return false;  // the trash takes names only through text it can hold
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

std::string TemporaryName() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = kTemporaryFilePrefix + std::to_string(::getpid()) + "-";
  for (int i = 0; i < 6; ++i) name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
  return name;
}

// The process id a temporary file's name carries, 0 when it carries none.
pid_t WriterOf(const char* name) {
  const std::size_t prefix = std::strlen(kTemporaryFilePrefix);
  if (std::strncmp(name, kTemporaryFilePrefix, prefix) != 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(name + prefix, &end, 10);
  if (end == name + prefix || *end != '-' || pid <= 0) return 0;
  return pid_t(pid);
}

bool IsRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

// --- the temporary file's device ---------------------------------------------------

class AtomicFile::Device : public QIODevice {
 public:
  explicit Device(int fd) : fd_(fd) { QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
  ~Device() override { closeDescriptor(); }

  bool isSequential() const override { return false; }
  qint64 size() const override {
    struct stat status {};
    return fd_ >= 0 && ::fstat(fd_, &status) == 0 ? qint64(status.st_size) : 0;
  }
  bool seek(qint64 position) override { return position >= 0 && QIODevice::seek(position); }

  int fd() const { return fd_; }
  int firstError() const { return firstError_; }
  // Closes the descriptor; the system's errno when that failed, else 0.
  int closeDescriptor() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    fd_ = -1;
    QIODevice::close();
    return result == 0 || errno == EINTR ? 0 : errno;
  }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    for (;;) {
      const ssize_t got = ::pread(fd_, data, std::size_t(maxSize), off_t(pos()));
      if (got >= 0) return got;
      if (errno != EINTR) return -1;
    }
  }

  qint64 writeData(const char* data, qint64 size) override {
    if (firstError_ != 0) return -1;
    qint64 written = 0;
    while (written < size) {
      const ssize_t n = ::pwrite(fd_, data + written, std::size_t(size - written), off_t(pos() + written));
      if (n > 0) {
        written += n;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // A short write's next try tells why; a write of nothing is a full disk.
        keep(n < 0 ? errno : ENOSPC);
        return -1;
      }
    }
    return written;
  }

 private:
  void keep(int error) {
    firstError_ = error;
    setErrorString(SystemReason(error));
  }

  int fd_;
  int firstError_ = 0;
};

// --- the atomic file -------------------------------------------------------------------

AtomicFile::AtomicFile(std::string targetPath, TExistingFilePolicy policy)
    : target_(std::move(targetPath)), policy_(policy) {}

AtomicFile::~AtomicFile() { cancel(); }

QIODevice& AtomicFile::device() { return *device_; }

bool AtomicFile::fail(const QString& message, int error) {
  error_ = message;
  errno_ = error;
  cancel();
  return false;
}

bool AtomicFile::failWithSystemError(int error) { return fail(SystemReason(error), error); }

bool AtomicFile::checkTarget() {
  errno = 0;
  const std::string resolved = ResolveLinks(target_);
  if (resolved.empty()) return failWithSystemError(ELOOP);
  target_ = resolved;
  folder_ = std::make_unique<TParentFolder>(target_);
  if (!folder_->IsOpen()) return failWithSystemError(folder_->Error());
  if (folder_->Leaf().empty()) return failWithSystemError(EISDIR);
  struct stat status {};
  if (::fstatat(folder_->Fd(), folder_->Leaf().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    replacing_ = true;
    // A pipe or a device at the name is no picture to replace, and reading it
    // for the program's mark could wait forever.
    if (S_ISDIR(status.st_mode)) return failWithSystemError(EISDIR);
    if (!S_ISREG(status.st_mode)) return fail(QStringLiteral("The existing file is not a regular file"), 0);
    if (IsReadOnly(*folder_, status)) return fail(QStringLiteral("The existing file is read-only"), 0);
    replacedMode_ = unsigned(status.st_mode & 07777);
  } else if (errno != ENOENT) {
    return failWithSystemError(errno);
  }
  return true;
}

bool AtomicFile::createTemporaryFile() {
  RemoveDeadProcessesFiles(FolderOfPath(target_));
  for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
    const std::string name = TemporaryName();
    // 0666: the system takes off the file-creation mask.
    const int fd = ::openat(folder_->Fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      tempName_ = name;
      device_ = std::make_unique<Device>(fd);
      return true;
    }
    if (errno != EEXIST) return failWithSystemError(errno);
  }
  return failWithSystemError(EEXIST);
}

bool AtomicFile::open() { return checkTarget() && createTemporaryFile(); }

bool AtomicFile::readOwnMark(bool& marked) const {
  marked = false;
  const int fd = ::openat(folder_->Fd(), folder_->Leaf().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 4) {
    const std::size_t size = std::size_t(status.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      marked = CarriesOwnOutputMark(static_cast<const std::uint8_t*>(map), size);
      ::munmap(map, size);
    } else {
      std::vector<std::uint8_t> head(std::size_t(std::min<off_t>(status.st_size, kMarkReadLimit)));
      const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
      marked = got > 0 && CarriesOwnOutputMark(head.data(), std::size_t(got));
    }
  }
  ::close(fd);
  return true;
}

bool AtomicFile::moveForeignFileToTrash() {
  if (policy_ != TExistingFilePolicy::TrashForeign) return true;
  bool marked = false;
  struct stat status {};
  if (::fstatat(folder_->Fd(), folder_->Leaf().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return true;
  if (readOwnMark(marked) && marked) return true;
  if (!MoveToTrash(target_))
    return fail(QStringLiteral("A file that this program did not write is at that name and cannot be moved to "
                               "the trash, so it is left as it is"),
                0);
  trashed_ = true;
  return true;
}

bool AtomicFile::commit() {
  if (!device_) return fail(QStringLiteral("The file was not opened"), 0);
  if (const int error = device_->firstError()) return failWithSystemError(error);
  if (replacing_ && ::fdatasync(device_->fd()) != 0) return failWithSystemError(errno);
  if (replacing_ && ::fchmod(device_->fd(), mode_t(replacedMode_)) != 0) return failWithSystemError(errno);
  // Some file systems (NFS, quotas) report a failed write only here.
  if (const int error = device_->closeDescriptor()) return failWithSystemError(error);
  if (!moveForeignFileToTrash()) return false;
  if (::renameat(folder_->Fd(), tempName_.c_str(), folder_->Fd(), folder_->Leaf().c_str()) != 0)
    return failWithSystemError(errno);
  tempName_.clear();
  return true;
}

QString AtomicFile::writeError() const {
  return device_ && device_->firstError() ? SystemReason(device_->firstError()) : QString();
}

void AtomicFile::cancel() {
  if (device_) device_->closeDescriptor();
  if (!tempName_.empty() && folder_ && folder_->IsOpen()) ::unlinkat(folder_->Fd(), tempName_.c_str(), 0);
  tempName_.clear();
}

void RemoveDeadProcessesFiles(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> done;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    const std::string absolute = AbsolutePath(folder);
    if (!done.insert(absolute).second) return;
    NoteTemporaryFileFolder(absolute);  // for an ending that cannot wait for the writers
  }
  const TParentFolder parent(folder + "/.");
  if (!parent.IsOpen()) return;
  const int fd = ::openat(parent.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* entries = ::fdopendir(fd);
  if (!entries) {
    ::close(fd);
    return;
  }
  std::vector<std::string> dead;
  while (const dirent* entry = ::readdir(entries)) {
    const pid_t writer = WriterOf(entry->d_name);
    if (writer > 0 && !IsRunning(writer)) dead.emplace_back(entry->d_name);
  }
  for (const std::string& name : dead) ::unlinkat(::dirfd(entries), name.c_str(), 0);
  ::closedir(entries);
}
