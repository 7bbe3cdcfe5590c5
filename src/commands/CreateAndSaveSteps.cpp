#include "CreateAndSaveSteps.h"

#include <QElapsedTimer>

#include <chrono>
#include <map>
#include <string>

#include "CommandMessages.h"
#include "DiskFlush.h"
#include "SourceFiles.h"
#include "Unit1Helpers.h"
#include "WriteScope.h"
#include "iexHelperFunctions.h"

namespace {

// How often the calling thread looks at the cancel request while it waits.
constexpr std::chrono::milliseconds kCancelPoll{50};

}  // namespace

std::vector<TOutputNames> OutputNamesFor(const QStringList& sourceFiles, const QString& folder) {
  std::vector<TOutputNames> names(std::size_t(sourceFiles.size()));
  std::map<QString, int> lastWithName;
  for (int i = 0; i < int(sourceFiles.size()); ++i) {
    TOutputNames& n = names[std::size_t(i)];
    const QString base = folder + ExtractBaseName(sourceFiles[i]);
    n.tiff = base + QStringLiteral(".tif");
    n.jpeg = base + QStringLiteral("_thumbnail.jpg");
    // Windows file names do not tell letter case apart.
    const QString key = kNativePathStyle == PathStyle::Windows ? base.toLower() : base;
    auto found = lastWithName.find(key);
    if (found != lastWithName.end()) n.previousSameName = found->second;
    lastWithName[key] = i;
  }
  return names;
}

bool WriteOutputFile(TIEBitmap& bitmap, const QString& fileName, int quality, TIOParams* params,
                     const TSourceFiles& sources, int index, TEntryWrites& writes) {
  // A scope per write: each thread that writes keeps its own record.
  const TWriteScope scope(TExistingFilePolicy::TrashForeign);
  const auto noteTrashed = [&] {
    for (const std::string& name : scope.TrashedFiles()) writes.trashed << QString::fromStdString(name);
  };
  try {
    sources.Protect(fileName);
    IEWriteBitmapToFile(bitmap, fileName.toStdString(), quality, params);
    noteTrashed();
    writes.written << fileName;
    StartWritingToDisk(fileName);
    return true;
  } catch (...) {
    noteTrashed();
    writes.failures.push_back(
        {index, fileName, MessageNamingFile(fileName, ExceptionMessage(std::current_exception()))});
    return false;
  }
}

void WatchWorkers(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, const CommandControl& control,
                  int total, const std::function<int()>& done, const std::function<bool()>& finished,
                  const std::function<void()>& onCancel) {
  bool cancelPassedOn = false;
  int reported = 0;
  const auto report = [&] {
    if (done() == reported || !control.OnProgress) return;
    reported = done();
    lock.unlock();
    control.OnProgress(reported, total);
    lock.lock();
  };
  while (!finished()) {
    changed.wait_for(lock, kCancelPoll);
    if (control.Cancelled() && !cancelPassedOn) {
      cancelPassedOn = true;
      onCancel();
      changed.notify_all();
    }
    report();
  }
  // The last ones may finish together with the workers.
  report();
}

void FlushWrittenFiles(const QString& folder, CreateAndSaveResult& result, const StripCommands::Flusher& flusher) {
  QElapsedTimer flushTimer;
  flushTimer.start();
  try {
    if (flusher)
      flusher(folder, result.Written);
    else
      FlushFilesToDisk(folder, result.Written);
  } catch (...) {
    const QString message = ExceptionMessage(std::current_exception());
    result.FatalError = result.FatalError.isEmpty() ? message : result.FatalError + QLatin1Char('\n') + message;
  }
  result.FlushSeconds = double(flushTimer.nsecsElapsed()) / 1e9;
}
