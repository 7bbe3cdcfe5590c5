// Open: the files are read on worker threads, and their pages go into the
// strip on the calling thread, file after file and page after page, so that
// the strip ends exactly as one thread reading the files in order leaves it.
//
// A worker reads a file's bytes once and decodes each page only as far as the
// strip's thumbnail needs (a JPEG through its DCT scaling), every page still
// checked; the entry keeps the bytes, and its full picture is decoded from
// them when it is first asked for.
#include <QString>

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "AllocationGate.h"
#include "NativePath.h"
#include "CommandMessages.h"
#include "OrderedPipeline.h"
#include "ParallelFor.h"
#include "PictureFiles.h"
#include "RedecodePolicy.h"
#include "StripCommands.h"
#include "TImageMViewModel.h"
#include "TPictureSource.h"

namespace {

// The file's size in bytes, 0 when it cannot be read.
std::int64_t FileSize(const QString& path) {
  struct stat status {};
  return StatPath(PathFromQString(path), status) == 0 ? std::int64_t(status.st_size) : 0;
}

// What the workers read of one file, handed over page by page.
struct FileWork {
  std::deque<TStoredPage> pages;  // read, not yet inserted
  std::int64_t heldBytes = 0;     // what those pages hold of the budget
  std::exception_ptr error;
};

// What a page holds in the store: its picture, when decoded in full, and its thumbnail.
std::int64_t BytesOf(const TStoredPage& page) {
  return std::int64_t(page.Picture ? PictureBytes(*page.Picture) : 0) + std::int64_t(page.Thumbnail.sizeInBytes());
}

// A page decoded in full (not reduced) is kept: the store holds it within its
// budget and drops it when memory is short, the bytes being there to decode
// it again.
bool IsFullPicture(const TPicturePage& page) {
  return page.Bitmap.Width() == page.Params.Width && page.Bitmap.Height() == page.Params.Height;
}

}  // namespace

void StripCommands::ReadStoredPages(const QString& fileName, const std::function<SinkAnswer(TStoredPage&&)>& onPage) {
  const QSize box = model_.ThumbnailBox();
  auto fromPicture = [&](TPicturePage&& page, const std::shared_ptr<TPictureSource>& source, int pageIndex) {
    TStoredPage stored;
    stored.Source = source;
    stored.PageIndex = pageIndex;
    stored.Thumbnail = TImageMViewModel::MakeThumbnail(page.Bitmap, page.Params, box.width(), box.height());
    if (!source || IsFullPicture(page)) stored.Picture = std::make_shared<const TIEBitmap>(std::move(page.Bitmap));
    stored.Params = std::move(page.Params);
    return onPage(std::move(stored));
  };
  if (reader_) {
    reader_(fileName, [&](TPicturePage&& page) { return fromPicture(std::move(page), nullptr, 0); });
    return;
  }
  const std::string path = PathFromQString(fileName);
  const int fileType = FileTypeFromName(path, true);
  if (!IsReadableFileType(fileType)) {
    // Refuses the name before opening the file, as one thread's Open does.
    ReadPictureFile(path, [&](TPicturePage&& page) { return fromPicture(std::move(page), nullptr, 0); });
    return;
  }
  // A file is one source; each picture file in an archive is one of its own.
  TPictureSource::ReadFileSources(path, [&](std::shared_ptr<TPictureSource> source) {
    const TSourceView view = source->View();
    int pageIndex = 0;
    auto onDecoded = [&](TPicturePage&& page) { return fromPicture(std::move(page), source, pageIndex++); };
    // Pictures the store keeps decoded are read in full once.
    if (KeepsDecodedPicture(FileTypeFromName(source->FileName(), true))) return ReadPictureData(view.Bytes, onDecoded);
    return ReadPicturePreviews(view.Bytes, box.width(), box.height(), onDecoded, WholePreviewLimit(model_.Budget()));
  });
}

OpenResult StripCommands::Open(const QStringList& files, const CommandControl& control) {
  OpenResult result;
  const int total = int(files.size());
  if (total == 0) return result;

  std::mutex mutex;  // guards the pages handed over
  std::vector<FileWork> work(static_cast<std::size_t>(total));
  TOrderedPipeline pipeline(total, control);
  // What the workers hold comes from the store's budget, which makes room
  // for it (dropping and spilling what it keeps), so that the store and the
  // work in flight together stay within the one budget.
  pipeline.AdmitThrough(model_.Store(), {});
  auto letGo = [&](std::int64_t bytes) { pipeline.Release(bytes); };
  // False, nothing held, once the command stops: the worker then gives up its file.
  auto hold = [&](int i, std::int64_t bytes) { return pipeline.Hold(i, bytes); };
  auto handOver = [&](FileWork& file, TStoredPage&& page, std::int64_t bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      file.pages.push_back(std::move(page));
      file.heldBytes += bytes;
    }
    pipeline.Changed();
  };

  // Reads one file's pages as the strip keeps them, handing each over.
  const bool fileForEveryWorker = total >= CommandWorkerCount();
  auto readFile = [&](int i) {
    FileWork& file = work[std::size_t(i)];
    // Pictures being decoded count from the moment they are allocated, so
    // that one that would not fit waits before its pixels are decoded.
    // Once the command stops, the next picture ends the file's reading: a
    // file of many pages stops between two of them, and a picture refused
    // its memory ends its decoding (the file is then never committed).
    std::int64_t decoding = 0;  // this worker's alone
    TAllocationGateFunction gate([&](std::size_t bytes) {
      if (!hold(i, std::int64_t(bytes))) return false;
      decoding += std::int64_t(bytes);
      return true;
    });
    const TAllocationGateScope gated(&gate);
    // With a file for every worker, helpers for its thumbnails would only
    // take processors from the other workers.
    std::optional<TSerialImagingScope> serial;
    if (fileForEveryWorker) serial.emplace();
    std::exception_ptr error;
    try {
      // The file's bytes are held from the moment they are read until the
      // strip takes its pages. An archive is never read whole: the bytes of
      // each picture file unpacked from it are held with its first page.
      const bool archive = FileTypeFromName(PathFromQString(files[i]), true) == ioArchive;
      const std::int64_t fileBytes = archive ? 0 : FileSize(files[i]);
      const TPictureSource* lastSource = nullptr;
      if (hold(i, fileBytes)) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          file.heldBytes += fileBytes;
        }
        ReadStoredPages(files[i], [&](TStoredPage&& page) {
          // From now on the page holds what it keeps, not what its decoding took.
          letGo(decoding);
          decoding = 0;
          std::int64_t bytes = BytesOf(page);
          if (archive && page.Source && page.Source.get() != lastSource) {
            lastSource = page.Source.get();
            bytes += std::int64_t(page.Source->Size());
          }
          if (!hold(i, bytes)) return SinkAnswer::Stop;
          handOver(file, std::move(page), bytes);
          return SinkAnswer::GoOn;
        });
      }
    } catch (...) {
      error = std::current_exception();
    }
    letGo(decoding);
    std::lock_guard<std::mutex> lock(mutex);
    if (!file.error) file.error = error;
    return true;
  };

  // Inserts pages right after the selected entry and selects the last, so the
  // pages of one file, and the files, keep their order.
  // The pages' reservation in the store passes to the entries they become.
  auto insert = [&](std::vector<TStoredPage>&& pages, std::int64_t reserved) {
    const int count = int(pages.size());
    const int selected = model_.SelectedImage();
    const int at = selected < 0 ? model_.ImageCount() : selected + 1;
    int first = 0;
    try {
      first = model_.InsertStoredPages(at, std::move(pages), std::size_t(reserved));
    } catch (...) {
      pipeline.Release(reserved);  // the pages are gone
      throw;
    }
    model_.SetSelectedImage(first + count - 1);
    if (result.FirstEntry < 0) result.FirstEntry = first;
    result.EntriesRead += count;
  };

  // Every page read so far goes in at once; the file is done once its
  // reading is over and every page is in.
  auto commit = [&](int i, bool staged) {
    using Commit = TOrderedPipeline::Commit;
    FileWork& file = work[std::size_t(i)];
    std::unique_lock<std::mutex> lock(mutex);
    if (!file.pages.empty()) {
      std::vector<TStoredPage> pages(std::make_move_iterator(file.pages.begin()),
                                     std::make_move_iterator(file.pages.end()));
      file.pages.clear();
      const std::int64_t bytes = std::exchange(file.heldBytes, 0);
      lock.unlock();
      std::exception_ptr error;
      try {
        insert(std::move(pages), bytes);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error && !file.error) file.error = error;
      return Commit::Again;
    }
    if (!staged) return Commit::Wait;
    pipeline.Release(std::exchange(file.heldBytes, 0));
    if (file.error) {
      for (const QString& message : ReadFailureMessages(files[i], file.error))
        result.Failures.push_back({i, files[i], message});
    }
    ++result.FilesDone;
    return Commit::Done;
  };

  pipeline.AddStage(TOrderedPipeline::Order::Any, readFile);
  pipeline.CommitOnCaller(commit);
  pipeline.Run(CommandWorkerCount());
  result.Cancelled = pipeline.CancelledEarly();
  // After a cancel, what the files not taken held goes with them.
  for (const FileWork& file : work) pipeline.Release(file.heldBytes);
  const TImageMViewModel::SpoolFailures spooling = model_.TakeSpoolFailures();
  result.SpoolFailure = SpoolFailureMessage(spooling.Count, TextFromBytes(spooling.FirstReason));
  return result;
}
