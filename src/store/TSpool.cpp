/*
 * Keeps byte buffers and pictures as files in a locked folder of the process, and clears away such
 * folders whose owner is gone. Write, Clone and WritePicture go through writeWith, which makes the
 * file and hands back a TSpoolFile; ReadPicture turns a spooled picture back into a bitmap. A
 * TSpoolFile that is destroyed passes its path to discard, and a background thread deletes the
 * file. Two mutexes split the shared state: reapMutex_ guards the deletion queue, its thread and
 * the stop flag, mutex_ the counters and flags of writing. Remove must stop the thread before it
 * deletes the folder.
 */
#include "TSpool.h"

#include "NativePath.h"
#include "OwnFilesAtExit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>
#ifndef _WIN32
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace {

// Every spool folder's name starts so; the rest is unique to its process.
const QString kFolderPrefix = QStringLiteral("create-thumbnail-spool-");
const QString kLockName = QStringLiteral("owner.lock");
// A folder found without its lock file may be one that another process is
// making right now; only one older than this is taken as left behind.
constexpr qint64 kUnlockedFolderGraceSeconds = 60;

constexpr QFile::Permissions kOwnerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;
// The execute bit is what lets the owner open files inside the folder.
constexpr QFile::Permissions kOwnerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// The header of a spooled picture; the pixels, the alpha channel and the
// palette follow it.
struct PictureHeader {
  // Written and read as raw memory, so changing the fields or their order changes the file format.
  // ReadPicture compares the magic with that of a default-made header.
  char magic[4] = {'C', 'T', 'P', '1'};
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t format = 0;
  std::uint64_t stride = 0;
  std::uint32_t hasAlpha = 0;
  std::uint32_t paletteSize = 0;
  std::uint64_t profileSize = 0;  // the colour profile's bytes, after the palette
  std::uint32_t compressed = 0;    // the parts after the header are one deflate stream
};

// zlib's working buffer, and the most it is handed at once (its sizes are 32-bit).
constexpr std::size_t kZlibChunk = std::size_t(1) << 18;
// A part of 2.5 GiB is passed as pieces of 1, 1 and 0.5 GiB, each of which fits zlib's 32-bit
// counts.
constexpr std::size_t kZlibMaxPiece = std::size_t(1) << 30;

// Deflate never shrinks data by more than this (1032:1), so no part can be
// larger than the file times it.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

using ConstPart = std::pair<const void*, std::size_t>;
using Part = std::pair<void*, std::size_t>;

SpoolError SpoolWriteError(const QString& path, const QString& reason) {
  return SpoolError("Cannot write the spool file \"" + PathFromQString(path) + "\". " + reason.toStdString());
}

SpoolError SpoolReadError(const QString& path, const QString& reason) {
  return SpoolError("Cannot read the spool file \"" + PathFromQString(path) + "\". " + reason.toStdString());
}

// QFile may take fewer bytes than offered, so this repeats until all are taken; a write of 0 bytes
// counts as failure, or the loop could run forever. Size 0 succeeds without touching data, which
// may then be null.
bool WriteAll(QFile& file, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const qint64 written = file.write(bytes, qint64(size));
    if (written <= 0) return false;
    bytes += written;
    size -= std::size_t(written);
  }
  return true;
}

// A file that ends before size bytes were read gives false, with the start of data already
// overwritten.
bool ReadAll(QFile& file, void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const qint64 got = file.read(bytes, qint64(size));
    if (got <= 0) return false;
    bytes += got;
    size -= std::size_t(got);
  }
  return true;
}

// The parts as one deflate stream, at zlib's fastest level: pages of
// documents (mostly flat colour) shrink many times over at little cost.
bool DeflateParts(QFile& file, const std::vector<ConstPart>& parts) {
  z_stream z{};
  if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) return false;
  std::vector<std::uint8_t> out(kZlibChunk);
  bool ok = true;
  for (std::size_t i = 0; ok && i < parts.size(); ++i) {
    const auto* data = static_cast<const Bytef*>(parts[i].first);
    std::size_t left = parts[i].second;
    // Runs once even for an empty part: the last part (the colour profile) is often empty, and the
    // stream still needs its Z_FINISH call.
    do {
      const std::size_t piece = std::min(left, kZlibMaxPiece);
      z.next_in = const_cast<Bytef*>(data);
      z.avail_in = uInt(piece);
      data += piece;
      left -= piece;
      const int flush = i + 1 == parts.size() && left == 0 ? Z_FINISH : Z_NO_FLUSH;
      // Room left in the output buffer means that deflate has used the whole piece; a full buffer
      // means that more may be waiting.
      do {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        // Z_BUF_ERROR is no failure here: it comes back when there is nothing left to do, as with
        // an empty part or when the last call filled the buffer exactly.
        if (deflate(&z, flush) == Z_STREAM_ERROR) {
          ok = false;
          break;
        }
        const std::size_t have = out.size() - z.avail_out;
        if (have && !WriteAll(file, out.data(), have)) ok = false;
      } while (ok && z.avail_out == 0);
    } while (ok && left > 0);
  }
  deflateEnd(&z);
  return ok;
}

// Fills the parts in the order given. The stream holds no borders between them, so the sizes must
// be those that were deflated; input left over from one part stays in z for the next.
bool InflateParts(QFile& file, const std::vector<Part>& parts) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  std::vector<std::uint8_t> in(kZlibChunk);
  bool ok = true;
  for (const Part& part : parts) {
    z.next_out = static_cast<Bytef*>(part.first);
    std::size_t left = part.second;
    while (ok && left > 0) {
      const std::size_t piece = std::min(left, kZlibMaxPiece);
      // next_out is not set again for a second piece, as inflate has moved it on to where that
      // piece begins.
      z.avail_out = uInt(piece);
      while (ok && z.avail_out > 0) {
        if (z.avail_in == 0) {
          const qint64 got = file.read(reinterpret_cast<char*>(in.data()), qint64(in.size()));
          if (got <= 0) {
            ok = false;
            break;
          }
          z.next_in = in.data();
          z.avail_in = uInt(got);
        }
        const int result = inflate(&z, Z_NO_FLUSH);
        // The stream may end only with the last byte of the last part.
        if (result == Z_STREAM_END ? z.avail_out > 0 : result != Z_OK) ok = false;
        if (result == Z_STREAM_END) break;
      }
      left -= piece;
    }
  }
  inflateEnd(&z);
  return ok;
}

#ifndef _WIN32
// Joins seconds and nanoseconds into one number, so that 5 s and 20 ns become 5000000020 and two
// rewrites within one second can still differ.
TFileIdentity IdentityOf(const struct stat& info) {
  TFileIdentity identity;
  identity.device = std::uint64_t(info.st_dev);
  identity.inode = std::uint64_t(info.st_ino);
  identity.size = std::uint64_t(info.st_size);
  identity.modifiedNs = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  identity.changedNs = std::int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  return identity;
}
#endif

// Whether a folder in the parent is ours to remove: a spool folder, not a
// link, of this user, whose process is gone.
bool IsStaleSpoolFolder(const QFileInfo& folder) {
  // isDir follows links, so a link to a folder must be refused separately, or the contents of its
  // target could be deleted.
  if (!folder.isDir() || folder.isSymLink()) return false;
#ifndef _WIN32
  // The temporary folder may be shared with other users, whose spools are not ours to judge.
  if (folder.ownerId() != ::getuid()) return false;
#endif
  const QString lockPath = QDir(folder.absoluteFilePath()).filePath(kLockName);
  // An age of exactly 60 seconds still spares the folder; 61 gives it up.
  if (!QFileInfo::exists(lockPath))
    return folder.lastModified().secsTo(QDateTime::currentDateTime()) > kUnlockedFolderGraceSeconds;
  QLockFile lock(lockPath);
  lock.setStaleLockTime(0);  // a live owner keeps its lock however long it runs
  // Getting the lock without waiting proves that no running process owns the folder. It is let go
  // at once, because the caller deletes the folder with the lock file in it.
  if (!lock.tryLock(0)) return false;
  lock.unlock();
  return true;
}

}  // namespace

// Asks about the open file itself, so the answer holds even when its path now leads to another
// file. On false, identity is left as it was; pipes, devices and folders give false.
bool FileIdentityOfDescriptor(int fd, TFileIdentity& identity) {
#ifdef _WIN32
  (void)fd;
  (void)identity;
  return false;
#else
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  identity = IdentityOf(info);
  return true;
#endif
}

bool FileIdentityOf(const std::string& path, TFileIdentity& identity) {
#ifdef _WIN32
  (void)path;
  (void)identity;
  return false;
#else
  struct stat info {};
  if (StatPath(path, info) != 0 || !S_ISREG(info.st_mode)) return false;
  identity = IdentityOf(info);
  return true;
#endif
}

// Takes charge of a file that already exists at path. For a compressed picture size is that of the
// unpacked data, so it can exceed the size on disk.
TSpoolFile::TSpoolFile(std::shared_ptr<TSpool> spool, QString path, std::size_t size)
    : spool_(std::move(spool)), path_(std::move(path)), size_(size) {}

// spool_ is released only after this call, so the spool is still alive here even when this was its
// last holder.
TSpoolFile::~TSpoolFile() { spool_->discard(path_); }

namespace {

// The program's spool: its folder goes when the program exits, even while
// something that was never destroyed still holds a file of it.
struct SharedSpool {
  std::mutex mutex;
  std::shared_ptr<TSpool> spool;
  // Files destroyed after this still hold the spool; their discard finds it stopped and removes
  // the path directly, which by then is normally gone.
  ~SharedSpool() {
    if (spool) spool->Remove();
  }
};

}  // namespace

std::shared_ptr<TSpool> TSpool::Shared() {
  // Made on first use; a failure is reported to that use and tried again next time.
  static SharedSpool shared;
  // Held through Create, so that two threads asking for the first time get one spool and not two.
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (!shared.spool) shared.spool = Create(DefaultParentFolder());
  return shared.spool;
}

// With XDG_CACHE_HOME=/c the result is /c/create-thumbnail. It is empty when neither variable
// gives a base, and callers must check for that.
QString TSpool::CacheFolder() {
  const QByteArray xdg = qgetenv("XDG_CACHE_HOME");
  QString base;
  if (xdg.startsWith('/'))
    base = PathToQString(xdg.toStdString());
  else if (!qgetenv("HOME").isEmpty())
    base = PathToQString(qgetenv("HOME").toStdString()) + QStringLiteral("/.cache");
  return base.isEmpty() ? QString() : base + QStringLiteral("/create-thumbnail");
}

QString TSpool::DefaultParentFolder() {
  const QString cache = CacheFolder();
  if (!cache.isEmpty() && QDir().mkpath(cache)) return cache;
  return QDir::tempPath();
}

void TSpool::RemoveLeftBehind() {
  // Earlier versions spooled one folder deeper in the window.
  QStringList parents{QDir::tempPath()};
  // Both the cache and the temporary folder are searched, since DefaultParentFolder may have
  // chosen either in an earlier run.
  if (const QString cache = CacheFolder(); !cache.isEmpty()) parents << cache << cache + QStringLiteral("/create-thumbnail");
  for (const QString& parent : parents)
    if (QFileInfo(parent).isDir()) RemoveStaleFolders(parent);
}

std::shared_ptr<TSpool> TSpool::Create(const QString& parentFolder) {
  if (!QDir().mkpath(parentFolder))
    throw SpoolError("Cannot make the spool folder in \"" + parentFolder.toStdString() + "\"");
  // Done before the new folder exists, so the search cannot meet a folder of ours that has no lock
  // yet.
  RemoveStaleFolders(parentFolder);
  QTemporaryDir folder(QDir(parentFolder).filePath(kFolderPrefix + "XXXXXX"));  // made 0700
  if (!folder.isValid())
    throw SpoolError("Cannot make the spool folder in \"" + parentFolder.toStdString() + "\". " +
                     folder.errorString().toStdString());
  // The QTemporaryDir is gone when Create returns and would take the folder with it. From here on
  // a failure must remove the folder itself, as the one below does.
  folder.setAutoRemove(false);
  QFile::setPermissions(folder.path(), kOwnerOnlyFolder);
  // The constructor is private, so make_shared cannot reach it. Being held by a shared_ptr is also
  // what shared_from_this in writeWith depends on.
  std::shared_ptr<TSpool> spool(new TSpool);
  spool->folder_ = folder.path();
  spool->lock_ = std::make_unique<QLockFile>(QDir(folder.path()).filePath(kLockName));
  // Age alone must not make the lock look abandoned to this object; IsStaleSpoolFolder sets the
  // same on its side.
  spool->lock_->setStaleLockTime(0);
  if (!spool->lock_->tryLock(0)) {
    QDir(folder.path()).removeRecursively();
    throw SpoolError("Cannot lock the spool folder \"" + folder.path().toStdString() + "\"");
  }
  // Removed from there too when the program must end without waiting.
  spool->noteNumber_ = NoteOwnFolder(PathFromQString(QFileInfo(folder.path()).absoluteFilePath()));
  return spool;
}

void TSpool::RemoveStaleFolders(const QString& parentFolder) {
  const QFileInfoList found =
      QDir(parentFolder).entryInfoList({kFolderPrefix + "*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QFileInfo& folder : found)
    if (IsStaleSpoolFolder(folder)) QDir(folder.absoluteFilePath()).removeRecursively();
}

TSpool::~TSpool() { Remove(); }

// May be called repeatedly, as by SharedSpool at exit and then by the destructor. A second call
// finds no thread to join and returns at removed_.
void TSpool::Remove() {
  {
    std::lock_guard<std::mutex> reaping(reapMutex_);
    stopReaping_ = true;
  }
  reapWake_.notify_all();
  // Joined without reapMutex_ held, because reap needs that mutex to see the flag and return. The
  // wait lasts at most for the one file being deleted.
  if (reaper_.joinable()) reaper_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (removed_) return;
  removed_ = true;
  // Unlocked first, so that the lock file is closed before the folder is deleted; an open file can
  // block that on Windows.
  lock_->unlock();
  QDir(folder_).removeRecursively();
  // Forgotten last, so that the folder stays noted for the whole time it is being deleted.
  ForgetOwnFolder(noteNumber_);
}

void TSpool::discard(const QString& path) {
  {
    std::lock_guard<std::mutex> reaping(reapMutex_);
    // Once stopped, nobody serves the queue, so the caller deletes the file itself.
    if (stopReaping_) {
      QFile::remove(path);
      return;
    }
    doomed_.push_back(path);
    // Started with the first file let go of, so a spool that drops none has no thread. Under
    // reapMutex_ with the flag unset, no second thread can start and Remove cannot miss this one.
    if (!reaper_.joinable()) reaper_ = std::thread([this] { reap(); });
  }
  reapWake_.notify_one();
}

void TSpool::reap() {
  std::unique_lock<std::mutex> reaping(reapMutex_);
  for (;;) {
    reapWake_.wait(reaping, [this] { return stopReaping_ || !doomed_.empty(); });
    if (stopReaping_) return;  // the folder goes whole
    const QString path = std::move(doomed_.front());
    doomed_.pop_front();
    // Unlocked while the disk works, or discard would wait for the deletion it is meant to hand
    // over.
    reaping.unlock();
    QFile::remove(path);
    reaping.lock();
  }
}

QString TSpool::newFilePath() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts up from 1 and reuses no number, so a deletion still waiting in the queue cannot hit a
  // newer file.
  return QDir(folder_).filePath(QString::number(++nextFile_));
}

// Calls write without holding mutex_: the callback in Clone locks it itself and would otherwise
// deadlock, and several threads can write their files at the same time. On failure the file is
// removed before SpoolError is thrown.
std::shared_ptr<TSpoolFile> TSpool::writeWith(std::size_t size, const std::function<bool(QFile&)>& write,
                                              bool cloning) {
  const QString path = newFilePath();
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnlyFile))
    throw SpoolWriteError(path, file.errorString());
  bool written = write(file) && file.flush();
  // Taken before close, which clears the error text.
  const QString reason = file.errorString();
  file.close();
  if (!written || file.error() != QFileDevice::NoError) {
    QFile::remove(path);
    throw SpoolWriteError(path, reason);
  }
  if (!cloning) {
    // The size on disk is counted, so a compressed picture adds its compressed bytes.
    const qint64 written = QFileInfo(path).size();
    std::lock_guard<std::mutex> lock(mutex_);
    bytesWritten_ += std::uint64_t(std::max<qint64>(written, 0));
  }
  return std::make_shared<TSpoolFile>(shared_from_this(), path, size);
}

std::shared_ptr<TSpoolFile> TSpool::Write(const std::uint8_t* data, std::size_t size) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastWasClone_ = false;
  }
  return writeWith(size, [&](QFile& file) { return WriteAll(file, data, size); });
}

std::shared_ptr<TSpoolFile> TSpool::CloneOrWrite(const std::string& originalPath, const TFileIdentity& identity,
                                                 const std::uint8_t* data, std::size_t size) {
#ifndef _WIN32
  // O_NONBLOCK keeps the open from waiting if the path has become a pipe; O_CLOEXEC keeps the
  // descriptor out of programs started meanwhile.
  const int originalFd = OpenPath(originalPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (originalFd >= 0) {
    // A size other than that of data means that a clone would hold other bytes than the caller
    // has, so data is written instead.
    std::shared_ptr<TSpoolFile> clone = identity.size == size ? Clone(originalFd, identity) : nullptr;
    ::close(originalFd);
    if (clone) return clone;
  }
#else
  (void)originalPath;
  (void)identity;
#endif
  return Write(data, size);
}

// Checks the identity before and after cloning, so a change in between rejects the copy. A
// callback that returns false makes writeWith delete the new file and throw, and the catch turns
// that into nullptr.
std::shared_ptr<TSpoolFile> TSpool::Clone(int fd, const TFileIdentity& identity) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastWasClone_ = false;
    if (cloneUnsupported_) return nullptr;
  }
#ifdef __linux__
  TFileIdentity before;
  if (!FileIdentityOfDescriptor(fd, before) || before != identity) return nullptr;
  try {
    auto file = writeWith(
        std::size_t(identity.size),
        [&](QFile& copy) {
          if (::ioctl(copy.handle(), FICLONE, fd) != 0) {
            // This file system (or this pair of them) has no clones: stop asking.
            if (errno == EOPNOTSUPP || errno == EXDEV || errno == EINVAL || errno == ENOTTY) {
              std::lock_guard<std::mutex> lock(mutex_);
              // Stays set for the life of this spool, so later calls return near the top without
              // making a file.
              cloneUnsupported_ = true;
            }
            return false;
          }
          // The original must not have changed while it was cloned.
          TFileIdentity after;
          return FileIdentityOfDescriptor(fd, after) && after == identity;
        },
        /*cloning=*/true);
    std::lock_guard<std::mutex> lock(mutex_);
    lastWasClone_ = true;
    return file;
  } catch (const SpoolError&) {
    return nullptr;  // no clone here (another file system, or the file changed)
  }
#else
  (void)fd;
  (void)identity;
  return nullptr;
#endif
}

bool TSpool::LastWriteWasClone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastWasClone_;
}

std::uint64_t TSpool::BytesWritten() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytesWritten_;
}

std::shared_ptr<TSpoolFile> TSpool::WritePicture(const TIEBitmap& picture, bool compress) {
  PictureHeader header;
  header.width = picture.Width();
  header.height = picture.Height();
  header.format = picture.PixelFormat();
  header.stride = picture.RowStride();
  header.hasAlpha = picture.HasAlphaChannel() ? 1 : 0;
  header.paletteSize = std::uint32_t(picture.Palette().size());
  const TICCProfile& profile = picture.ColorProfile();
  header.profileSize = profile ? profile->size() : 0;
  header.compressed = compress ? 1 : 0;
  // With a stride of 300 and a height of 50 this is 15000 bytes; an alpha channel 100 wide adds
  // 100 x 50 = 5000, having no padding between rows.
  const std::size_t pixelBytes = std::size_t(header.stride) * std::size_t(std::max(header.height, 0));
  const std::size_t alphaBytes = header.hasAlpha ? std::size_t(header.width) * std::size_t(header.height) : 0;
  // ReadPicture fills its parts in this same order, so the two lists must change together. Empty
  // parts carry null, and Scanline is not asked of a picture without rows.
  const std::vector<ConstPart> parts{
      {pixelBytes ? picture.Scanline(0) : nullptr, pixelBytes},
      {alphaBytes ? picture.AlphaScanline(0) : nullptr, alphaBytes},
      {picture.Palette().data(), picture.Palette().size() * sizeof(TRGB)},
      {profile ? profile->data() : nullptr, std::size_t(header.profileSize)}};
  std::size_t size = sizeof(header);
  for (const ConstPart& part : parts) size += part.second;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastWasClone_ = false;
  }
  return writeWith(size, [&](QFile& file) {
    // Left uncompressed even when the rest is deflated, since ReadPicture needs its sizes and the
    // compressed flag before it can unpack anything.
    if (!WriteAll(file, &header, sizeof(header))) return false;
    if (compress) return DeflateParts(file, parts);
    for (const ConstPart& part : parts)
      if (part.second && !WriteAll(file, part.first, part.second)) return false;
    return true;
  });
}

TIEBitmap TSpool::ReadPicture(const TSpoolFile& spooled) {
  QFile file(spooled.Path());
  if (!file.open(QIODevice::ReadOnly)) throw SpoolReadError(spooled.Path(), file.errorString());
  PictureHeader header;
  const PictureHeader expected;
  if (!ReadAll(file, &header, sizeof(header)) || std::memcmp(header.magic, expected.magic, 4) != 0)
    throw SpoolReadError(spooled.Path(), "It is not a spooled picture");
  // Checked before memory is reserved for the profile: a file of 1000 bytes can claim at most 1000
  // bytes, or 1032000 when compressed.
  if (header.profileSize > std::uint64_t(file.size()) * (header.compressed ? kDeflateMaxRatio : 1))
    throw SpoolReadError(spooled.Path(), "It is truncated");
  TIEBitmap picture;
  std::vector<Part> parts;
  if (header.width > 0 && header.height > 0) {
    picture.Allocate(header.width, header.height, TIEPixelFormat(header.format));
    // The rows are read as one block, padding included, so with another stride each row would
    // start in the wrong place.
    if (picture.RowStride() != header.stride) throw SpoolReadError(spooled.Path(), "Its rows have another size");
    parts.emplace_back(picture.Scanline(0), picture.RowStride() * std::size_t(header.height));
    if (header.hasAlpha) {
      // The pointer to the pixels was taken above, so this call must leave the pixels where they
      // are.
      picture.AddAlphaChannel();
      parts.emplace_back(picture.AlphaScanline(0), std::size_t(header.width) * std::size_t(header.height));
    }
  }
  // Sized before its address is taken, as a later resize could move the entries.
  picture.Palette().resize(header.paletteSize);
  parts.emplace_back(picture.Palette().data(), header.paletteSize * sizeof(TRGB));
  std::vector<std::uint8_t> profile(std::size_t(header.profileSize));
  parts.emplace_back(profile.data(), profile.size());
  bool read = true;
  if (header.compressed) {
    read = InflateParts(file, parts);
  } else {
    for (const Part& part : parts) read = read && (part.second == 0 || ReadAll(file, part.first, part.second));
  }
  if (!read) throw SpoolReadError(spooled.Path(), "It is truncated or damaged");
  // The colours keep their meaning.
  if (!profile.empty()) picture.SetColorProfile(std::make_shared<const std::vector<std::uint8_t>>(std::move(profile)));
  return picture;
}
