#pragma once
// The steps that Create & Save shares with the batch mode's one pass: the
// output names, one output file written, the calling thread's watch over the
// workers, and the final flush to disk.
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "StripCommands.h"
#include "TIEBitmap.h"
#include "TIOParams.h"

class TSourceFiles;

// An entry's two output files, and the entry before it that writes the same
// files (-1 when none), so that entries sharing a base name write in order.
struct TOutputNames {
  QString tiff, jpeg;
  int previousSameName = -1;
};
std::vector<TOutputNames> OutputNamesFor(const QStringList& sourceFiles, const QString& folder);

// What the writes of one entry left behind.
struct TEntryWrites {
  QStringList written;
  QStringList trashed;  // earlier files at its names, moved to the trash
  std::vector<CommandFailure> failures;
};

// Writes one output file, never over a file the pictures were read from, and
// starts its way to the disk. A failure is noted in writes, naming the file,
// and gives false; the files moved to the trash are noted either way.
bool WriteOutputFile(TIEBitmap& bitmap, const QString& fileName, int quality, TIOParams* params,
                     const TSourceFiles& sources, int index, TEntryWrites& writes);

// Run by the calling thread, holding lock, while the workers run: reports
// done() as it grows, calls onCancel once (lock held) when the command is
// cancelled, and returns when finished() holds.
void WatchWorkers(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, const CommandControl& control,
                  int total, const std::function<int()>& done, const std::function<bool()>& finished,
                  const std::function<void()>& onCancel);

// Flushes the written files to disk before the command reports that it is
// done, timing it; a failure joins the command's fatal error.
void FlushWrittenFiles(const QString& folder, CreateAndSaveResult& result, const StripCommands::Flusher& flusher);
