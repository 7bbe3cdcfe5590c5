// Open and Create & Save in one pass. Workers take the files in list order
// and read each file's pages, each page with its thumbnail, into a list of
// pages waiting to be written; a worker writes any waiting page whose turn
// has come before it reads the next file, and the pages of its own file
// whose turn has come before it decodes the next page, so no worker sits
// idle while there is work and one file's pages do not pile up. A page's turn keeps the order one thread would give the entries:
// - an entry writes only once every entry before it has made its thumbnail:
//   the files before its own are read to their end, and the pages before it
//   in its file are written;
// - a file's entries write only after the last file before it with the same
//   base name has written all of its own, so the highest index's files remain;
// - after an entry whose thumbnail could not be made, nothing later is written.
#include "CreateAndSaveFiles.h"
#include "NativePath.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AllocationGate.h"
#include "ArchiveMembers.h"
#include "CommandMessages.h"
#include "CreateAndSaveSteps.h"
#include "MemoryBudget.h"
#include "PictureFiles.h"
#include "SourceFiles.h"
#include "WorkBudget.h"
#include "iexHelperFunctions.h"

namespace {

// A worker gives up its file when the command stops.
struct Abandoned {};

// A page between its decoding and its writing.
struct PageInFlight {
  int page = 0;
  int source = 0;        // the file, or the picture file of an archive, it was read from (of SourceList)
  int pageInSource = 0;  // its page in that source
  TIEBitmap picture, thumbnail;
  TMetadata metadata;      // the photo's, for its full-size TIFF
  std::int64_t bytes = 0;  // taken from the budget while it was decoded
  bool conversionFailed = false;
};

// A page read, waiting for its turn to be written.
struct ReadyPage {
  int file = 0;
  PageInFlight page;
};

// What became of one page: one entry of the strip.
struct EntryOutcome {
  TEntryWrites writes;  // the failures' index is set at the end
  QString fatalError;
  bool abandoned = false;  // left out: cancelled, or after an error that ended the command
};

struct FileWork {
  std::deque<EntryOutcome> entries;  // one per page read (a deque: writers hold on to earlier ones)
  int pagesDone = 0;                 // pages written or left out, in page order
  std::exception_ptr readError;
  bool readDone = false;   // read to its end (or to its error): every page has its thumbnail
  bool abandoned = false;  // reading given up after a cancel
  bool finished = false;   // and every page written or left out
};

// An entry's place in the strip's order: its file, then its page.
struct EntryPlace {
  int file = 0, page = 0;
  bool operator<(const EntryPlace& other) const {
    return file != other.file ? file < other.file : page < other.page;
  }
};

std::size_t BudgetInForce() {
  try {
    return MemoryBudget();
  } catch (const std::invalid_argument&) {
    return DefaultMemoryBudget();
  }
}

// The files the pages come from, as the strip's entries name them: each
// file, or each picture file inside an archive (listed before the pass), so
// that the outputs are named as the window names them.
struct SourceList {
  QStringList names;
  std::vector<int> firstOfFile;  // the first source of each file; one past the last at the end
};

SourceList SourcesOf(const QStringList& files) {
  SourceList sources;
  for (const QString& file : files) {
    sources.firstOfFile.push_back(int(sources.names.size()));
    const std::string path = PathFromQString(file);
    std::vector<std::string> members;
    if (FileTypeFromName(path, true) == ioArchive) members = ListArchiveFileMembers(path);
    if (members.empty()) sources.names << file;
    for (const std::string& member : members) sources.names << PathToQString(member);
  }
  sources.firstOfFile.push_back(int(sources.names.size()));
  return sources;
}

}  // namespace

CreateAndSaveFilesResult CreateAndSaveFiles(const QStringList& files, const QString& folder,
                                            const TThumbnailOptions& options, const CommandControl& control,
                                            const TBatchOutput& output) {
  CreateAndSaveFilesResult result;
  const int total = int(files.size());
  if (total == 0) return result;
  const TSourceFiles sources(files);

  std::vector<FileWork> work(static_cast<std::size_t>(total));
  const SourceList sourceList = SourcesOf(files);
  const TOutputNamer namer(sourceList.names, folder);
  std::vector<int> pagesOfSource(std::size_t(sourceList.names.size()), 0);

  std::mutex mutex;
  std::condition_variable changed;
  WorkBudget budget{static_cast<std::int64_t>(BudgetInForce())};
  int nextToRead = 0;
  int readUpTo = 0;  // every file below this one is read to its end
  std::optional<EntryPlace> endedAt;  // the first entry whose thumbnail could not be made
  int finishedFiles = 0;
  int runningWorkers = 0;
  bool stop = false;
  std::list<ReadyPage> waiting;  // pages read, not yet written

  auto advanceRead = [&] {
    while (readUpTo < total && work[std::size_t(readUpTo)].readDone) ++readUpTo;
  };

  // Whether a page's turn to be written has come: every entry before it has
  // its thumbnail, and the pages before it in its file are written.
  auto mayWrite = [&](const ReadyPage& ready) {
    const FileWork& file = work[std::size_t(ready.file)];
    return stop || (readUpTo >= ready.file && file.pagesDone == ready.page.page);
  };
  // The names of a page, as the strip's entries would have them. Every file
  // before it is read to its end by then, so its place among the entries of
  // its base name is known.
  auto namesOf = [&](const ReadyPage& ready) {
    int occurrence = ready.page.pageInSource;
    for (int g = namer.PreviousWithSameName(ready.page.source); g >= 0; g = namer.PreviousWithSameName(g))
      occurrence += pagesOfSource[std::size_t(g)];
    return namer.NamesFor(sourceList.names[ready.page.source], occurrence);
  };
  // A file is finished once it is read and each of its pages written or left out.
  auto finishIfDone = [&](FileWork& file) {
    if (file.finished || !file.readDone || file.pagesDone != int(file.entries.size())) return;
    file.finished = true;
    ++finishedFiles;
  };

  // Writes a page's two files, or leaves it out; called with the lock held.
  auto writePage = [&](std::unique_lock<std::mutex>& lock, ReadyPage& ready) {
    FileWork& file = work[std::size_t(ready.file)];
    PageInFlight& page = ready.page;
    // After a cancel, entries that have not begun writing are left out.
    const bool allowed =
        !stop && !control.Cancelled() && (!endedAt || !(*endedAt < EntryPlace{ready.file, page.page}));
    EntryOutcome& e = file.entries[std::size_t(page.page)];
    const TOutputNames names = namesOf(ready);
    lock.unlock();
    if (allowed) {
      // As one thread would: the TIFF first (the full size with the default
      // TIFF options and the photo's metadata), then, when the thumbnail was
      // made, the JPEG.
      TIOParams tiffParams;
      tiffParams.Metadata = page.metadata;
      tiffParams.TIFF_Compression = output.TiffCompression;
      // The entry's index is set at the end, once every file before it is read.
      if (!output.ThumbnailsOnly)
        WriteOutputFile(page.picture, names.tiff, kCreateAndSaveFullSizeQuality, &tiffParams, sources, -1, e.writes);
      if (!page.conversionFailed)
        WriteOutputFile(page.thumbnail, names.jpeg, output.ThumbnailQuality, nullptr, sources, -1,
                        e.writes);
    } else {
      e.abandoned = true;
    }
    page.picture = TIEBitmap();
    page.thumbnail = TIEBitmap();
    lock.lock();
    budget.Release(page.bytes);
    ++file.pagesDone;
    finishIfDone(file);
    changed.notify_all();
  };

  // The reader of a file writes its pages whose turn has come before it
  // decodes the next one: one file's pages never pile up in memory, also
  // when no other worker is free to write them. Called with the lock held.
  auto writeTurnsOf = [&](std::unique_lock<std::mutex>& lock, int f) {
    for (;;) {
      auto turn = std::find_if(waiting.begin(), waiting.end(),
                               [&](const ReadyPage& ready) { return ready.file == f && mayWrite(ready); });
      if (turn == waiting.end()) return;
      ReadyPage ready = std::move(*turn);
      waiting.erase(turn);
      writePage(lock, ready);
    }
  };

  // Reads one file's pages, each with its thumbnail, into the pages waiting to be written.
  auto readFile = [&](int f) {
    FileWork& file = work[std::size_t(f)];
    // The file every other waits for never waits for memory; any other file
    // waits for room, or else for its turn: a page larger than the budget
    // is decoded only once every file before it is read and written, so that
    // pages of several files never pile up beyond the budget.
    auto mayWait = [&] { return f != readUpTo; };
    // Pictures being decoded count from the moment they are allocated, so
    // that one that would not fit waits before its pixels are decoded.
    std::int64_t decoding = 0;
    TAllocationGateFunction gate([&](std::size_t bytes) {
      std::unique_lock<std::mutex> lock(mutex);
      if (budget.Acquire(lock, changed, std::int64_t(bytes), mayWait, stop, false)) decoding += std::int64_t(bytes);
    });
    const TAllocationGateScope gated(&gate);

    std::exception_ptr error;
    bool abandoned = false;
    // The source of the pages being read: an archive's picture files come in
    // the order they were listed.
    int source = sourceList.firstOfFile[std::size_t(f)];
    const int endOfFile = sourceList.firstOfFile[std::size_t(f) + 1];
    std::string sourceName = PathFromQString(sourceList.names[source]);
    int pageInSource = 0;
    try {
      ReadPictureFile(PathFromQString(files[f]), [&](TPicturePage&& read) {
        ReadyPage ready;
        ready.file = f;
        PageInFlight& page = ready.page;
        if (read.Params.FileName != sourceName) {
          for (int next = source + 1; next < endOfFile; ++next)
            if (PathFromQString(sourceList.names[next]) == read.Params.FileName) {
              source = next;
              sourceName = read.Params.FileName;
              pageInSource = 0;
              break;
            }
        }
        page.source = source;
        page.pageInSource = pageInSource++;
        page.metadata = read.Params.Metadata;
        QString fatalError;
        try {
          page.thumbnail = ThumbnailOf(read.Bitmap, options, output.BoxWidth, output.BoxHeight);
        } catch (...) {
          page.conversionFailed = true;
          fatalError = ExceptionMessage(std::current_exception());
        }
        page.picture = std::move(read.Bitmap);
        std::unique_lock<std::mutex> lock(mutex);
        page.page = int(file.entries.size());
        ++pagesOfSource[std::size_t(page.source)];
        file.entries.emplace_back();
        file.entries.back().fatalError = fatalError;
        page.bytes = decoding;
        decoding = 0;
        if (page.conversionFailed && (!endedAt || EntryPlace{f, page.page} < *endedAt))
          endedAt = EntryPlace{f, page.page};
        if (stop) {
          file.entries.back().abandoned = true;
          ++file.pagesDone;
          budget.Release(page.bytes);
          changed.notify_all();
          throw Abandoned{};
        }
        waiting.push_back(std::move(ready));
        changed.notify_all();
        writeTurnsOf(lock, f);
      });
    } catch (const Abandoned&) {
      abandoned = true;
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    budget.Release(decoding);  // what a decode that failed had taken
    file.readError = error;
    file.abandoned = abandoned;
    file.readDone = true;
    advanceRead();
    finishIfDone(file);
    changed.notify_all();
  };

  // Each worker writes the pages whose turn has come, and reads the next file
  // when there is none; so no worker waits while there is work.
  auto worker = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      auto turn = std::find_if(waiting.begin(), waiting.end(), mayWrite);
      if (turn != waiting.end()) {
        ReadyPage ready = std::move(*turn);
        waiting.erase(turn);
        writePage(lock, ready);
        continue;
      }
      if (!stop && nextToRead < total) {
        const int f = nextToRead++;
        lock.unlock();
        readFile(f);
        lock.lock();
        continue;
      }
      // Nothing left to read: a worker still reading writes its own pages.
      if (waiting.empty()) break;
      changed.wait(lock);
    }
    --runningWorkers;
    changed.notify_all();
  };

  if (control.OnProgress) control.OnProgress(0, total);
  const int workerCount = std::min(CommandWorkerCount(), total);
  runningWorkers = workerCount;
  std::vector<std::thread> workers;
  for (int w = 0; w < workerCount; ++w) workers.emplace_back(worker);

  // The calling thread reports progress and passes a cancel on to the workers.
  {
    std::unique_lock<std::mutex> lock(mutex);
    WatchWorkers(
        lock, changed, control, total, [&] { return finishedFiles; }, [&] { return runningWorkers == 0; },
        [&] { stop = true; });
  }
  for (std::thread& t : workers) t.join();

  // The results in list order, the entries numbered as the strip would number them.
  OpenResult& opened = result.Opened;
  CreateAndSaveResult& saved = result.Saved;
  int index = 0;
  for (int f = 0; f < total; ++f) {
    FileWork& file = work[std::size_t(f)];
    if (file.readDone && !file.abandoned) ++opened.FilesDone;
    if (file.readError)
      for (const QString& message : ReadFailureMessages(files[f], file.readError))
        opened.Failures.push_back({f, files[f], message});
    for (std::size_t p = 0; p < file.entries.size(); ++p, ++index) {
      EntryOutcome& e = file.entries[p];
      saved.Written << e.writes.written;
      saved.Trashed << e.writes.trashed;
      for (CommandFailure& failure : e.writes.failures) {
        failure.Index = index;
        saved.Failures.push_back(std::move(failure));
      }
      if (endedAt && endedAt->file == f && endedAt->page == int(p)) saved.FatalError = e.fatalError;
      if (e.abandoned) {
        saved.EntriesNotDone.push_back(index);
        saved.EntriesNotDoneFiles << files[f];
      }
    }
  }
  opened.EntriesRead = index;
  opened.FirstEntry = index > 0 ? 0 : -1;
  opened.Cancelled = stop && opened.FilesDone < total;
  saved.Cancelled = control.Cancelled();
  if (saved.Written.isEmpty()) return result;

  // The new files reach the disk before the command reports that it is done.
  FlushWrittenFiles(folder, saved, nullptr);
  return result;
}
