#pragma once
// The program's private spool folder: where the picture store keeps what does
// not fit in its memory budget (the bytes of files read, and pictures that
// cannot be decoded again). The folder is made on first use with permissions
// 0700, under the user's cache folder (or the temporary folder), and removed
// with everything in it when the last holder lets go (at the latest when the
// program exits). Making one first removes the folders that processes no
// longer running left behind (a crash), recognised by their lock files.
#include <QString>
#include <condition_variable>
#include <deque>
#include <thread>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "TIEBitmap.h"

class QFile;
class QLockFile;
class TSpool;

// A spool operation failed (the disk is full, the folder cannot be made...).
class SpoolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What identifies a file's content as read, so that a clone can be taken of
// it later only while the file is still the one that was read.
struct TFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;  // the inode's change time: also moves on a rewrite in place
  bool operator==(const TFileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs &&
           changedNs == o.changedNs;
  }
  bool operator!=(const TFileIdentity& o) const { return !(*this == o); }
};
// The identity of the file at path (or open as fd) now; false when it cannot
// be read.
bool FileIdentityOf(const std::string& path, TFileIdentity& identity);
bool FileIdentityOfDescriptor(int fd, TFileIdentity& identity);

// One file in the spool folder, removed when the last holder lets go.
class TSpoolFile {
 public:
  TSpoolFile(std::shared_ptr<TSpool> spool, QString path, std::size_t size);
  ~TSpoolFile();
  TSpoolFile(const TSpoolFile&) = delete;
  TSpoolFile& operator=(const TSpoolFile&) = delete;
  const QString& Path() const { return path_; }
  std::size_t Size() const { return size_; }

 private:
  std::shared_ptr<TSpool> spool_;  // the folder outlives its files
  QString path_;
  std::size_t size_;
};

class TSpool : public std::enable_shared_from_this<TSpool> {
 public:
  // The program's spool, made on first use in the default place.
  static std::shared_ptr<TSpool> Shared();
  // A spool in a folder of its own inside parentFolder (made when missing),
  // after removing the stale spool folders found there.
  static std::shared_ptr<TSpool> Create(const QString& parentFolder);
  // Where Shared() makes its folder: the cache folder, else the temporary one.
  // The cache folder is $XDG_CACHE_HOME when that is an absolute path (a
  // relative one is ignored, as the XDG rules say), else ~/.cache.
  static QString DefaultParentFolder();
  // Removes the spool folders that processes no longer running left in the
  // default places (killed, or crashed), without making any folder. Called at
  // every start, whether or not that run spools anything itself.
  static void RemoveLeftBehind();
  ~TSpool();
  TSpool(const TSpool&) = delete;
  TSpool& operator=(const TSpool&) = delete;

  const QString& Folder() const { return folder_; }
  // Removes the folder with everything in it now (at the latest, the
  // destructor does); the files still held, and those not yet removed, are
  // gone with it.
  void Remove();

  // Writes the bytes into a new spool file. Throws SpoolError (the file is
  // then not left behind).
  std::shared_ptr<TSpoolFile> Write(const std::uint8_t* data, std::size_t size);
  // A spool file with the same bytes as the file at originalPath: a
  // copy-on-write clone of it where the file system offers one and the file
  // is still the one identified, else the bytes written out.
  std::shared_ptr<TSpoolFile> CloneOrWrite(const std::string& originalPath, const TFileIdentity& identity,
                                           const std::uint8_t* data, std::size_t size);
  // A copy-on-write clone of the file open as fd while it is still the one
  // identified; nullptr, writing nothing, where the file system has no
  // clones or the file changed.
  std::shared_ptr<TSpoolFile> Clone(int fd, const TFileIdentity& identity);
  // A picture's pixels with their format, alpha channel, palette and colour
  // profile; compressed (deflate, fastest level) or as they are.
  std::shared_ptr<TSpoolFile> WritePicture(const TIEBitmap& picture, bool compress = false);
  // The picture as WritePicture wrote it. Throws SpoolError when the file
  // cannot be read or is not such a picture.
  static TIEBitmap ReadPicture(const TSpoolFile& file);

  // Whether the last CloneOrWrite or Clone made a clone, and the bytes
  // written into spool files so far, clones not counted (for tests and
  // measurements).
  bool LastWriteWasClone() const;
  std::uint64_t BytesWritten() const;

 private:
  TSpool() = default;
  static void RemoveStaleFolders(const QString& parentFolder);
  static QString CacheFolder();
  QString newFilePath();
  std::shared_ptr<TSpoolFile> writeWith(std::size_t size, const std::function<bool(QFile&)>& write,
                                        bool cloning = false);

  friend class TSpoolFile;
  // Files let go of are removed by a thread of their own: removing a large
  // file may wait for the disk, and the window must not.
  void discard(const QString& path);
  void reap();

  QString folder_;
  std::unique_ptr<QLockFile> lock_;
  int noteNumber_ = -1;  // NoteOwnFolder's
  std::mutex reapMutex_;
  std::condition_variable reapWake_;
  std::deque<QString> doomed_;
  std::thread reaper_;
  bool stopReaping_ = false;
  mutable std::mutex mutex_;
  std::uint64_t nextFile_ = 0;
  bool lastWasClone_ = false;
  std::uint64_t bytesWritten_ = 0;
  bool removed_ = false;
  bool cloneUnsupported_ = false;  // learnt from the first clone refused
};
