#pragma once
// One file's bytes exactly as they were read at Open, shared by every page of
// that file in the strip. The bytes stay in memory until the store needs the
// room. A file read from disk is then referenced, not copied: its bytes are
// dropped and read again through its open descriptor (TSourceFile) when
// needed, so that deleting or renaming the file changes nothing, while a file
// changed in place is refused with SourceChangedError (a copy-on-write clone
// is taken instead where the file system makes one for free). Bytes with no
// file of their own (an archive's members) and those of a file that changed
// before they left memory go to the spool folder, and are read from there
// (mapped, not copied). Thread-safe.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "PictureCodec.h"
#include "PictureFiles.h"
#include "TSourceFile.h"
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
  // The same, with the file the bytes were read from while it still held
  // them, so that spilling may drop them instead of writing them.
  TPictureSource(std::shared_ptr<const TFileData> data, std::shared_ptr<const TSourceFile> file);
  TPictureSource(const TPictureSource&) = delete;
  TPictureSource& operator=(const TPictureSource&) = delete;

  // Reads the whole file (ReadFileData's errors: FileOpenError naming it).
  static std::shared_ptr<TPictureSource> ReadFile(const std::string& fileName);
  // The sources of a file's pictures, in order, each handed to onSource: the
  // file itself (ReadFile), or, for an archive, each picture file inside,
  // unpacked on its own under its member's name (the archive is never held
  // whole). Throws ReadFile's errors, and, once an archive ends,
  // ReadArchiveFileMembers' PictureReadError naming the members that could
  // not be had or that onSource refused with a PictureReadError. When
  // onSource answers Stop, no further source is read and Stop is returned.
  using SourceSink = std::function<SinkAnswer(std::shared_ptr<TPictureSource>)>;
  static SinkAnswer ReadFileSources(const std::string& fileName, const SourceSink& onSource);

  const std::string& FileName() const { return fileName_; }
  std::size_t Size() const { return size_; }
  bool InMemory() const;
  // Whether the bytes have a file to be read again from.
  bool Referenced() const { return file_ != nullptr; }

  // The bytes, from memory, read again from the file, or mapped from the
  // spool file. Throws SpoolError when the spool file cannot be mapped,
  // TSourceFile::Read's errors (SourceChangedError naming a file changed
  // in place) when the file cannot be read again.
  TSourceView View() const;

  // Lets go of the memory: the bytes are dropped while the file still holds
  // them (a clone taken where the file system offers one), else moved into
  // the spool. Returns the bytes freed (0 when they had left already);
  // dropped, when given, takes them over, so that the caller frees them
  // outside its locks. Throws SpoolError, the bytes then staying in memory.
  std::size_t Spill(TSpool& spool, std::shared_ptr<const TFileData>* dropped = nullptr);

 private:
  std::string fileName_;
  std::size_t size_ = 0;
  std::shared_ptr<const TSourceFile> file_;  // null: no file to read again
  mutable std::mutex mutex_;
  std::shared_ptr<const TFileData> memory_;    // while in memory
  std::shared_ptr<const TSpoolFile> spooled_;  // once spilled (when not referenced, or a clone)
  std::uint32_t checksum_ = 0;                 // of the bytes as read, for reading them again
};
