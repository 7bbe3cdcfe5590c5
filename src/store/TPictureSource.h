#pragma once
// One file's bytes exactly as they were read at Open, shared by every page of
// that file in the strip. The bytes stay in memory until the store spills
// them into its spool folder; from then on they are read from there (mapped,
// not copied). Later changes to the file itself (rewritten, replaced,
// deleted) never reach them. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PictureCodec.h"
#include "PictureFiles.h"
#include "TSpool.h"

// The bytes of a source as a reader takes them, valid while the view lives.
struct TSourceView {
  FileBytes Bytes;
  std::shared_ptr<const void> KeepAlive;
};

class TPictureSource {
 public:
  // From bytes already read (ReadFileData's result).
  explicit TPictureSource(std::shared_ptr<const TFileData> data);
  // The same, knowing the file's identity at the time it was read, so that
  // spilling may clone the file instead of writing its bytes.
  TPictureSource(std::shared_ptr<const TFileData> data, const TFileIdentity& identity);
  TPictureSource(const TPictureSource&) = delete;
  TPictureSource& operator=(const TPictureSource&) = delete;

  // Reads the whole file (ReadFileData's errors: FileOpenError naming it).
  static std::shared_ptr<TPictureSource> ReadFile(const std::string& fileName);
  // The sources of a file's pictures, in order, each handed to onSource: the
  // file itself (ReadFile), or, for an archive, each picture file inside,
  // unpacked on its own under its member's name (the archive is never held
  // whole). Throws ReadFile's errors, and, once an archive ends,
  // ReadArchiveFileMembers' PictureReadError naming the members that could
  // not be had or that onSource refused with a PictureReadError.
  static void ReadFileSources(const std::string& fileName,
                              const std::function<void(std::shared_ptr<TPictureSource>)>& onSource);

  const std::string& FileName() const { return fileName_; }
  std::size_t Size() const { return size_; }
  bool InMemory() const;

  // The bytes, from memory or mapped from the spool file. Throws SpoolError
  // when the spool file cannot be mapped.
  TSourceView View() const;

  // Moves the bytes into the spool (a clone of the file where possible) and
  // lets go of the memory; returns the bytes freed (0 when already spilled).
  // Throws SpoolError, the bytes then staying in memory.
  std::size_t Spill(TSpool& spool);

 private:
  std::string fileName_;
  std::size_t size_ = 0;
  std::optional<TFileIdentity> identity_;
  mutable std::mutex mutex_;
  std::shared_ptr<const TFileData> memory_;    // while in memory
  std::shared_ptr<const TSpoolFile> spooled_;  // once spilled
};
