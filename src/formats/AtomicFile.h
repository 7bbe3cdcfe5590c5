#pragma once
// A file written in full before it takes the place of its target: the bytes
// go to a temporary file in the target's folder, which is renamed over the
// target only when complete. Until then, and on any failure, an existing file
// of that name stays exactly as it was and no partial file is left.
//
// An existing file is replaced only after the new bytes are flushed to disk,
// so that a power cut cannot leave an empty file in its place; a new file is
// not flushed (there is nothing to lose, and the flush costs more than the
// write itself), as desktop file libraries do.
//
// A symbolic link at the target name is written through: its final target is
// replaced, in the target's own folder, and the link stays. A read-only file
// is never replaced. Under the TrashForeign policy an existing file that this
// program did not write is moved to the user's trash just before the new file
// takes its place (see WriteScope.h).
#include <QFile>
#include <QString>
#include <QTemporaryFile>

#include "WriteScope.h"

class AtomicFile {
 public:
  explicit AtomicFile(const QString& targetPath, TExistingFilePolicy policy = TExistingFilePolicy::Replace);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Checks the target (its name's length, a read-only file, a loop of links)
  // and creates the temporary file; false with errorString() on failure.
  bool open();
  QIODevice& device() { return temp_; }
  // Completes the file and renames it over the target; false with
  // errorString() on failure (the temporary file is then removed).
  bool commit();
  // Drops what was written; the target is not touched.
  void cancel();

  QString errorString() const { return error_; }
  // Whether commit() moved a file of someone else's to the trash.
  bool trashedExistingFile() const { return trashed_; }
  // The file that is replaced: the target, or the file its links lead to.
  QString resolvedTarget() const { return target_; }
  // The system's reason when writing to device() failed ("No space left on
  // device"), else empty: the writers' own messages seldom say it.
  QString writeError() const;
  // The errno of the failing system call, 0 when unknown.
  int systemError() const { return errno_; }

 private:
  bool fail(const QString& message, int error);
  bool checkTarget();
  bool moveForeignFileToTrash();

  // Keeps the reason of the first failed write: later calls (a seek) clear
  // the device's own error before the writer gives up.
  class RecordingFile : public QTemporaryFile {
   public:
    QString firstWriteError;

   protected:
    qint64 writeData(const char* data, qint64 len) override;
  };

  QString target_;
  TExistingFilePolicy policy_;
  RecordingFile temp_;
  bool replacing_ = false;
  bool trashed_ = false;
  QFile::Permissions permissions_;
  QString error_;
  int errno_ = 0;
};
