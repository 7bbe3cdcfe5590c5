// Create & Save: each entry runs through a pipeline on a worker thread (get
// the picture, make its thumbnail, write the TIFF, write the JPEG, hand the
// entry back), several entries at once within the memory budget.
//
// The files left behind are those of one thread working in index order:
// - an entry writes only once every entry before it has made its thumbnail,
//   so an error that ends the command at entry k (a failed conversion) leaves
//   nothing written by the entries after k;
// - entries that share an output name write one after another in index
//   order, so the highest index's files remain;
// - failures are gathered per entry and reported in index order.
#include <QString>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "CommandMessages.h"
#include "NativePath.h"
#include "CreateAndSaveSteps.h"
#include "SourceFiles.h"
#include "StripCommands.h"
#include "TImageMViewModel.h"
#include "WorkBudget.h"
#include "iexHelperFunctions.h"

namespace {

enum class Stage { Waiting, Converted, Finished };

struct EntryWork {
  TOutputNames names;
  TMetadata metadata;      // the photo's, for its full-size TIFF
  std::int64_t bytes = 0;  // taken from the budget
  Stage stage = Stage::Waiting;
  bool conversionFailed = false;
  bool abandoned = false;  // left untouched: cancelled, or after an error that ended the command
  TEntryWrites writes;
  QString fatalError;
};

// The bytes an entry holds in flight, estimated from the size it was read
// with: its lent picture and, when the TIFF carries metadata (it is then
// made in memory before it is written), the TIFF too. The thumbnail beside
// them is small.
std::int64_t EstimatedBytes(const TIOParams& params) {
  const int bits = std::max(params.BitsPerSample, 1) * std::max(params.SamplesPerPixel, 1);
  const std::int64_t picture = PictureBytes(params.Width, params.Height, std::max(bits, 24), false);
  return params.Metadata ? 2 * picture : picture;
}

}  // namespace

void StripCommands::SetFlusher(Flusher flusher) { flusher_ = std::move(flusher); }

CreateAndSaveResult StripCommands::CreateAndSave(const QString& folder, const TThumbnailOptions& options,
                                                 const CommandControl& control) {
  CreateAndSaveResult result;
  const int count = model_.ImageCount();
  if (count == 0) return result;
  const TSourceFiles sources(model_);

  std::vector<EntryWork> work(static_cast<std::size_t>(count));
  QStringList sourceFiles;
  for (int i = 0; i < count; ++i) sourceFiles << PathToQString(model_.Params(i).FileName);
  const std::vector<TOutputNames> names = OutputNamesFor(sourceFiles, folder);
  for (int i = 0; i < count; ++i) {
    EntryWork& e = work[std::size_t(i)];
    const TIOParams& params = model_.Params(i);
    e.names = names[std::size_t(i)];
    e.metadata = params.Metadata;
    e.bytes = EstimatedBytes(params);
  }

  std::mutex mutex;
  std::condition_variable changed;
  // The lent pictures count against the store's budget too; in flight they
  // may not exceed it as a whole.
  WorkBudget budget(std::int64_t(model_.Budget()));
  int nextToStart = 0;
  int convertedUpTo = 0;  // every entry below this one has made its thumbnail (or failed to)
  int endedAt = count;    // the entry whose error ends the command
  int finished = 0;
  bool stop = false;
  std::atomic<bool> stopped{false};  // stop, for the store's room making

  int firstUnfinished = 0;  // every entry below this one is finished
  // Whether an entry before i is still in flight (they are started in order,
  // so one below convertedUpTo is writing its files, which waits for nothing).
  auto earlierInFlight = [&](int i) {
    while (firstUnfinished < count && work[std::size_t(firstUnfinished)].stage == Stage::Finished) ++firstUnfinished;
    return firstUnfinished < i;
  };

  // Advances convertedUpTo past the entries whose thumbnails are made.
  auto advanceConverted = [&] {
    while (convertedUpTo < count && work[std::size_t(convertedUpTo)].stage != Stage::Waiting) {
      if (work[std::size_t(convertedUpTo)].conversionFailed && endedAt == count) endedAt = convertedUpTo;
      ++convertedUpTo;
    }
  };

  auto runEntry = [&](int i) {
    EntryWork& e = work[std::size_t(i)];
    std::unique_lock<std::mutex> lock(mutex);
    // The entry every other waits for waits for memory only while entries
    // before it are still writing, so that at most one picture beyond the
    // budget is in flight; any other entry waits for room, or else for its turn.
    const bool admitted =
        budget.Acquire(
            lock, changed, e.bytes, [&] { return i != convertedUpTo || earlierInFlight(i); }, stop, false) &&
        !control.Cancelled();
    // Leaves the entry untouched; the caller holds the lock.
    auto leaveOut = [&] {
      e.abandoned = true;
      e.stage = Stage::Finished;
      ++finished;
      advanceConverted();
      changed.notify_all();
    };
    if (!admitted || i > endedAt) {
      if (admitted) budget.Release(e.bytes);
      leaveOut();
      return;
    }
    lock.unlock();
    // The picture is decoded into its lent copy before the store counts the
    // copy, and a TIFF with metadata is made in memory: that room is reserved
    // in the store's budget first (the store spills what it must), so that
    // the store and the entries in flight together stay within the budget.
    std::size_t reserved = std::size_t(e.bytes);
    if (!model_.ReserveWork(reserved, &stopped)) {
      lock.lock();
      budget.Release(e.bytes);
      leaveOut();
      return;
    }

    // The picture, and its thumbnail made beside it: the TIFF is written from
    // the full picture. A picture that cannot be had again ends the command
    // here, as the error of its thumbnail would.
    TIEBitmap* lent = nullptr;
    TIEBitmap thumbnail;
    try {
      lent = model_.GetTIEBitmap(i, false);
      if (!lent) throw EListError(i);
      // The store counts the copy itself from now on.
      const std::size_t copy = std::min(reserved, lent->RowStride() * std::size_t(lent->Height()));
      model_.ReleaseWork(copy);
      reserved -= copy;
      thumbnail = ThumbnailOf(*lent, options);
    } catch (...) {
      e.conversionFailed = true;
      e.fatalError = ExceptionMessage(std::current_exception());
    }

    // Wait until every entry before this one has its thumbnail.
    lock.lock();
    e.stage = Stage::Converted;
    advanceConverted();
    changed.notify_all();
    changed.wait(lock, [&] { return convertedUpTo > i; });
    // After a cancel, entries that have not begun writing are left out.
    const bool write_ = i <= endedAt && !control.Cancelled();
    lock.unlock();

    bool converted = false;
    if (write_ && lent) {
      // As one thread would: the TIFF first, then, when the thumbnail was
      // made, the JPEG.
      // The full size with the default TIFF options and the photo's metadata;
      // the thumbnail plain.
      TIOParams tiffParams;
      tiffParams.Metadata = e.metadata;
      const bool tiffWritten =
          WriteOutputFile(*lent, e.names.tiff, kCreateAndSaveFullSizeQuality, &tiffParams, sources, i, e.writes);
      if (!e.conversionFailed) {
        const bool jpegWritten =
            WriteOutputFile(thumbnail, e.names.jpeg, kCreateAndSaveThumbnailQuality, nullptr, sources, i, e.writes);
        converted = tiffWritten && jpegWritten;
      }
    }
    // Only an entry whose two files were written holds its thumbnail from now on.
    std::exception_ptr handBackError;
    try {
      if (lent) {
        if (converted) *lent = std::move(thumbnail);
        model_.ReleaseBitmap(i, converted);
      }
    } catch (...) {
      handBackError = std::current_exception();
    }

    model_.ReleaseWork(reserved);
    lock.lock();
    if (handBackError && e.fatalError.isEmpty()) {
      e.fatalError = ExceptionMessage(handBackError);
      if (endedAt > i) endedAt = i;
    }
    e.abandoned = !write_;
    e.stage = Stage::Finished;
    ++finished;
    budget.Release(e.bytes);
    changed.notify_all();
  };

  auto worker = [&] {
    for (;;) {
      int i = 0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (nextToStart >= count) return;
        i = nextToStart++;
      }
      runEntry(i);
    }
  };

  if (control.OnProgress) control.OnProgress(0, count);
  std::vector<std::thread> workers;
  const int workerCount = std::min(CommandWorkerCount(), count);
  for (int w = 0; w < workerCount; ++w) workers.emplace_back(worker);

  // The calling thread reports progress and passes a cancel on to the workers.
  {
    std::unique_lock<std::mutex> lock(mutex);
    WatchWorkers(
        lock, changed, control, count, [&] { return finished; }, [&] { return finished >= count; },
        [&] { stop = stopped = true; });
  }
  for (std::thread& t : workers) t.join();

  // The results in index order.
  for (int i = 0; i < count; ++i) {
    EntryWork& e = work[std::size_t(i)];
    result.Written << e.writes.written;
    result.Trashed << e.writes.trashed;
    for (CommandFailure& f : e.writes.failures) result.Failures.push_back(std::move(f));
    if (i == endedAt && !e.fatalError.isEmpty()) result.FatalError = e.fatalError;
    if (e.abandoned) {
      result.EntriesNotDone.push_back(i);
      result.EntriesNotDoneFiles << PathToQString(model_.Params(i).FileName);
    }
  }
  result.Cancelled = control.Cancelled();

  // The new files reach the disk before the command reports that it is done.
  FlushWrittenFiles(folder, result, flusher_);
  return result;
}
