// Open and Create & Save in one pass, on the ordered pipeline. Each file is
// an item: its read stage reads the file's pages, each page with its
// thumbnail, and writes every page of its own whose turn has come before it
// decodes the next, so one file's pages do not pile up; its write stage
// writes what is left once every file before it is read. A page's turn keeps
// the order one thread would give the entries:
// - an entry writes only once every entry before it has made its thumbnail:
//   the files before its own are read to their end, and the pages before it
//   in its file are written;
// - after an entry whose thumbnail could not be made, nothing later is written.
#include "CreateAndSaveFiles.h"
#include "NativePath.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "AllocationGate.h"
#include "ArchiveMembers.h"
#include "CommandMessages.h"
#include "CreateAndSaveSteps.h"
#include "MemoryBudget.h"
#include "PictureFiles.h"
#include "SourceFiles.h"
#include "TPictureStore.h"
#include "OrderedPipeline.h"
#include "iexHelperFunctions.h"

namespace {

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

// What became of one page: one entry of the strip.
struct EntryOutcome {
  TEntryWrites writes;  // the failures' index is set at the end
  QString fatalError;
  bool abandoned = false;  // left out: cancelled, or after an error that ended the command
};

struct FileWork {
  std::deque<EntryOutcome> entries;  // one per page read (a deque: the writer holds on to earlier ones)
  std::deque<PageInFlight> waiting;  // read, not yet written: the file's stages alone touch it
  std::exception_ptr readError;
  bool readDone = false;   // read to its end (or to its error): every page has its thumbnail
  bool abandoned = false;  // reading given up after a cancel
};

// An entry's place in the strip's order: its file, then its page.
struct EntryPlace {
  int file = 0, page = 0;
  bool operator<(const EntryPlace& other) const {
    return file != other.file ? file < other.file : page < other.page;
  }
};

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

  using Order = TOrderedPipeline::Order;
  TOrderedPipeline pipeline(total, control);
  // The file every other waits for is the first not read to its end.
  pipeline.SetHeadStage(1);
  // No strip: the store only holds the budget the pages in flight take from.
  TPictureStore store(BudgetInForce());
  store.CountIdleMemory(TPictureStore::PooledPixelBuffers());
  pipeline.AdmitThrough(store, {});
  const std::atomic<bool>& stop = *pipeline.StopFlag();

  std::mutex mutex;  // guards the entries' places, names and the end
  std::optional<EntryPlace> endedAt;  // the first entry whose thumbnail could not be made

  // The names of a page, as the strip's entries would have them. Every file
  // before it is read to its end by then, so its place among the entries of
  // its base name is known.
  auto namesOf = [&](const PageInFlight& page) {
    std::lock_guard<std::mutex> lock(mutex);
    int occurrence = page.pageInSource;
    for (int g = namer.PreviousWithSameName(page.source); g >= 0; g = namer.PreviousWithSameName(g))
      occurrence += pagesOfSource[std::size_t(g)];
    return namer.NamesFor(sourceList.names[page.source], occurrence);
  };

  // Writes a page's two files, or leaves it out.
  auto writePage = [&](int f, PageInFlight& page) {
    FileWork& file = work[std::size_t(f)];
    bool allowed = !stop && !control.Cancelled();
    EntryOutcome* e = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // After a cancel, entries that have not begun writing are left out.
      allowed = allowed && (!endedAt || !(*endedAt < EntryPlace{f, page.page}));
      e = &file.entries[std::size_t(page.page)];
    }
    if (allowed) {
      const TOutputNames names = namesOf(page);
      // As one thread would: the TIFF first (the full size with the default
      // TIFF options and the photo's metadata), then, when the thumbnail was
      // made, the JPEG.
      TIOParams tiffParams;
      tiffParams.Metadata = page.metadata;
      tiffParams.TIFF_Compression = output.TiffCompression;
      // The entry's index is set at the end, once every file before it is read.
      if (!output.ThumbnailsOnly)
        WriteOutputFile(page.picture, names.tiff, kCreateAndSaveFullSizeQuality, &tiffParams, sources, -1, e->writes);
      if (!page.conversionFailed)
        WriteOutputFile(page.thumbnail, names.jpeg, output.ThumbnailQuality, nullptr, sources, -1, e->writes);
    } else {
      e->abandoned = true;
    }
    page.picture = TIEBitmap();
    page.thumbnail = TIEBitmap();
    pipeline.Release(page.bytes);
  };
  // Writes the file's waiting pages, in order, once every file before it is read.
  auto writeTurns = [&](int f) {
    FileWork& file = work[std::size_t(f)];
    if (!pipeline.EarlierPassed(f, 1)) return;
    while (!file.waiting.empty()) {
      PageInFlight page = std::move(file.waiting.front());
      file.waiting.pop_front();
      writePage(f, page);
    }
  };

  // An entry's place among the file's entries, and its outcome; stopped: left out.
  auto addEntry = [&](int f, PageInFlight& page, const QString& fatalError) -> EntryOutcome& {
    FileWork& file = work[std::size_t(f)];
    std::lock_guard<std::mutex> lock(mutex);
    page.page = int(file.entries.size());
    ++pagesOfSource[std::size_t(page.source)];
    file.entries.emplace_back();
    file.entries.back().fatalError = fatalError;
    if (page.conversionFailed && (!endedAt || EntryPlace{f, page.page} < *endedAt)) endedAt = EntryPlace{f, page.page};
    if (stop) file.entries.back().abandoned = true;  // read once: the entry and the file agree
    return file.entries.back();
  };

  // A picture larger than the budget is never held whole: once its turn to
  // write has come (every file before it read to its end), its rows go to its
  // TIFF and its thumbnail as they are decoded, and both are written.
  const std::int64_t budget = static_cast<std::int64_t>(store.Budget());
  auto readRows = [&](int f, const FileBytes& bytes, const TPageRowsHeader& header) {
    FileWork& file = work[std::size_t(f)];
    // A worker gives up its file when the command stops.
    const auto giveUp = [&] {
      file.abandoned = true;
      return SinkAnswer::Stop;
    };
    if (!pipeline.WaitForEarlier(f, 1)) return giveUp();
    PageInFlight page;
    page.source = sourceList.firstOfFile[std::size_t(f)];
    const TOutputNames names = namesOf(page);
    bool allowed = !control.Cancelled();
    {
      std::lock_guard<std::mutex> lock(mutex);
      allowed = allowed && (!endedAt || !(*endedAt < EntryPlace{f, 0}));
    }
    TIOParams tiffParams;
    tiffParams.TIFF_Compression = output.TiffCompression;
    std::unique_ptr<TEntryFromRows> rows;
    try {
      rows = std::make_unique<TEntryFromRows>(bytes, header, allowed && !output.ThumbnailsOnly ? names.tiff : QString(),
                                              tiffParams, options, output.BoxWidth, output.BoxHeight, sources,
                                              [&] { return stop.load(); });
    } catch (const TRowsStopped&) {
      addEntry(f, page, QString()).abandoned = true;
      return giveUp();
    }
    page.conversionFailed = rows->ConversionFailed();
    EntryOutcome& e = addEntry(f, page, rows->FatalError());
    if (e.abandoned) return giveUp();
    if (!allowed) {
      e.abandoned = true;
      return SinkAnswer::GoOn;
    }
    if (!output.ThumbnailsOnly) rows->CommitTiff(-1, e.writes);
    if (!page.conversionFailed)
      WriteOutputFile(rows->Thumbnail(), names.jpeg, output.ThumbnailQuality, nullptr, sources, -1, e.writes);
    return SinkAnswer::GoOn;
  };
  const TRowsReading rowsReading{budget, nullptr};

  // Reads one file's pages, each with its thumbnail, writing those whose turn has come.
  auto readFile = [&](int f) {
    FileWork& file = work[std::size_t(f)];
    // Pictures being decoded count from the moment they are allocated, so
    // that one that would not fit waits before its pixels are decoded; a
    // page larger than the budget is decoded only once it is the head.
    std::int64_t decoding = 0;
    TAllocationGateFunction gate([&](std::size_t bytes) {
      if (pipeline.Hold(f, std::int64_t(bytes))) decoding += std::int64_t(bytes);
      return true;
    });
    const TAllocationGateScope gated(&gate);

    // The source of the pages being read: an archive's picture files come in
    // the order they were listed.
    int source = sourceList.firstOfFile[std::size_t(f)];
    const int endOfFile = sourceList.firstOfFile[std::size_t(f) + 1];
    std::string sourceName = PathFromQString(sourceList.names[source]);
    int pageInSource = 0;
    TRowsReading rowsOfFile = rowsReading;
    rowsOfFile.Read = [&](const FileBytes& bytes, const TPageRowsHeader& header) { return readRows(f, bytes, header); };
    try {
      ReadPictureFile(PathFromQString(files[f]), [&](TPicturePage&& read) {
        PageInFlight page;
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
        page.bytes = std::exchange(decoding, 0);
        if (addEntry(f, page, fatalError).abandoned) {
          // A worker gives up its file when the command stops.
          pipeline.Release(page.bytes);
          file.abandoned = true;
          return SinkAnswer::Stop;
        }
        file.waiting.push_back(std::move(page));
        writeTurns(f);
        return SinkAnswer::GoOn;
      }, rowsOfFile);
    } catch (...) {
      file.readError = std::current_exception();
    }
    pipeline.Release(decoding);  // what a decode that failed had taken
    file.readDone = true;
    return true;
  };

  pipeline.AddStage(Order::Any, readFile);
  pipeline.AddStage(Order::AfterEarlier, [&](int f) {
    writeTurns(f);
    return true;
  });
  pipeline.Run(CommandWorkerCount());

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
