#pragma once
// A file written in full before it takes the place of its target: the bytes
// go to a temporary file in the target's folder, which is renamed over the
// target only when every write, the flush and the close have succeeded. Until
// then, and on any failure, an existing file of that name stays exactly as it
// was and the temporary file is removed.
//
// An existing file is replaced only after the new bytes are flushed to disk,
// so that a power cut cannot leave an empty file in its place; a new file is
// not flushed here (there is nothing to lose, and the flush costs more than
// the write itself): the commands flush their new files at the end.
//
// A new file gets the usual permissions (0666 less the file-creation mask,
// applied by the system as the file is made); a replaced one keeps its own.
// The temporary file's name carries the writing process's id, so that a later
// run can tell the ones left by a process that died (RemoveDeadProcessesFiles).
//
// A symbolic link at the target name is written through: its final target is
// replaced, in the target's own folder, and the link stays. A read-only file
// is never replaced. Under the TrashForeign policy an existing file that this
// program did not write is moved to the user's trash just before the new file
// takes its place (see WriteScope.h).
//
// Paths are the system's bytes (NativePath.h), of any length.
#include <QIODevice>
#include <QString>

#include <memory>
#include <string>

#include "WriteScope.h"

class TParentFolder;

class AtomicFile {
 public:
  explicit AtomicFile(std::string targetPath, TExistingFilePolicy policy = TExistingFilePolicy::Replace);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Checks the target (a read-only file, a loop of links, a name too long)
  // and creates the temporary file; false with errorString() on failure.
  bool open();
  // Unbuffered: a write that fails fails at once, and every later write
  // fails too, so that no writer can lose the error.
  QIODevice& device();
  // Completes the file and renames it over the target; false with
  // errorString() on failure (the temporary file is then removed).
  bool commit();
  // Drops what was written; the target is not touched.
  void cancel();

  QString errorString() const { return error_; }
  // Whether commit() moved a file of someone else's to the trash.
  bool trashedExistingFile() const { return trashed_; }
  // The file that is replaced: the target, or the file its links lead to.
  const std::string& resolvedTarget() const { return target_; }
  // The system's reason when writing to device() failed ("No space left on
  // device"), else empty: the writers' own messages seldom say it.
  QString writeError() const;
  // The errno of the failing system call, 0 when unknown.
  int systemError() const { return errno_; }

  class Device;

 private:
  bool fail(const QString& message, int error);
  bool failWithSystemError(int error);
  bool checkTarget();
  bool createTemporaryFile();
  bool moveForeignFileToTrash();
  bool readOwnMark(bool& marked) const;

  std::string target_;
  TExistingFilePolicy policy_;
  std::unique_ptr<TParentFolder> folder_;
  std::unique_ptr<Device> device_;
  std::string tempName_;  // in folder_
  bool replacing_ = false;
  bool trashed_ = false;
  unsigned replacedMode_ = 0;
  QString error_;
  int errno_ = 0;
};

// The name every temporary file of the program starts with, in any folder.
extern const char* const kTemporaryFilePrefix;

// Removes, from the folder, the temporary files whose writing process no
// longer runs (killed while it wrote). Files of a running process, this one
// or another, stay. Done once per folder and process; later calls return at
// once.
void RemoveDeadProcessesFiles(const std::string& folder);
