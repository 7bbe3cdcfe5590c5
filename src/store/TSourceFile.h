#pragma once
// A file the strip's pictures were read from, referenced instead of copied:
// an open read-only descriptor with the file's identity as it was read. A
// file deleted or renamed since still reads through the descriptor; one
// changed in place no longer matches its identity and is refused, never read
// as a wrong picture. Descriptors are a limited resource: past a cap the
// least recently used are closed, and reopened by path (the identity checked)
// when next needed. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "PictureErrors.h"
#include "PictureFiles.h"
#include "TSpool.h"

// The file at Path() is no longer the one that was read: "\"PATH\" changed
// after it was opened; open it again".
class SourceChangedError : public PictureReadError {
 public:
  explicit SourceChangedError(const std::string& path);
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Raises the soft limit of open descriptors to the hard one (once; later
// calls do nothing).
void RaiseDescriptorLimit();

class TSourceFile {
 public:
  // The file at path opened read-only, with its identity; nullptr when it
  // cannot be opened or is no plain file (the caller's own read names why).
  static std::shared_ptr<TSourceFile> Open(const std::string& path);
  TSourceFile(std::string path, int fd, const TFileIdentity& identity);
  ~TSourceFile();
  TSourceFile(const TSourceFile&) = delete;
  TSourceFile& operator=(const TSourceFile&) = delete;

  const std::string& Path() const { return path_; }
  const TFileIdentity& Identity() const { return identity_; }

  // How the file compares with the one read: the same; the same name or
  // none, attributes or links changed (renamed, deleted, its permissions
  // changed: only the change time moved), so that only its bytes can tell;
  // or changed (or out of reach).
  enum class Match { Same, OnlyChangeTime, Changed };
  Match Compare() const;
  // The file's bytes read again; checksum (ChecksumOf the bytes as read) is
  // what tells when only the change time moved. Throws SourceChangedError
  // when the file is no longer the one that was read, FileOpenError when
  // reading fails, and std::bad_alloc.
  std::shared_ptr<const TFileData> Read(std::uint32_t checksum) const;
  static std::uint32_t ChecksumOf(const std::uint8_t* data, std::size_t size);
  // Calls use with a descriptor of the file while it is exactly the one
  // that was read; false, without calling it, when it is not.
  bool WithDescriptor(const std::function<void(int fd)>& use) const;

  // How many descriptors are open at most (0: the default, a share of the
  // process's limit), and how many are open now. For tests.
  static void SetDescriptorCap(std::size_t cap);
  static std::size_t OpenDescriptors();

 private:
  struct Descriptor;
  friend class TSourceDescriptors;
  std::shared_ptr<const Descriptor> descriptor() const;

  std::string path_;
  TFileIdentity identity_;
  // Guarded by the descriptors' lock.
  mutable std::shared_ptr<const Descriptor> descriptor_;
  mutable std::list<const TSourceFile*>::iterator lruPosition_;
  mutable bool inLru_ = false;
};
