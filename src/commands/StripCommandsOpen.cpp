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
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "AllocationGate.h"
#include "NativePath.h"
#include "CommandMessages.h"
#include "PictureFiles.h"
#include "RedecodePolicy.h"
#include "StripCommands.h"
#include "TImageMViewModel.h"
#include "TPictureSource.h"
#include "WorkBudget.h"

namespace {

// How often the calling thread looks at the cancel request while it waits.
constexpr std::chrono::milliseconds kCancelPoll{50};

// The file's size in bytes, 0 when it cannot be read.
std::int64_t FileSize(const QString& path) {
  struct stat status {};
  return StatPath(PathFromQString(path), status) == 0 ? std::int64_t(status.st_size) : 0;
}

// A worker gives up its file when the command stops.
struct Abandoned {};

// What the workers read of one file, handed over page by page.
struct FileWork {
  std::deque<TStoredPage> pages;  // read, not yet inserted
  std::int64_t heldBytes = 0;     // what those pages hold of the budget
  std::exception_ptr error;
  bool done = false;
};

std::int64_t BytesOf(const TIEBitmap& bitmap) {
  return std::int64_t(bitmap.RowStride()) * bitmap.Height() +
         (bitmap.HasAlphaChannel() ? std::int64_t(bitmap.Width()) * bitmap.Height() : 0);
}

std::int64_t BytesOf(const TStoredPage& page) {
  return (page.Picture ? BytesOf(*page.Picture) : 0) + std::int64_t(page.Thumbnail.sizeInBytes());
}

// A page decoded in full (not reduced) is kept: the store holds it within its
// budget and drops it when memory is short, the bytes being there to decode
// it again.
bool IsFullPicture(const TPicturePage& page) {
  return page.Bitmap.Width() == page.Params.Width && page.Bitmap.Height() == page.Params.Height;
}

}  // namespace

void StripCommands::ReadStoredPages(const QString& fileName, const std::function<void(TStoredPage&&)>& onPage) {
  const QSize box = model_.ThumbnailBox();
  auto fromPicture = [&](TPicturePage&& page, const std::shared_ptr<TPictureSource>& source, int pageIndex) {
    TStoredPage stored;
    stored.Source = source;
    stored.PageIndex = pageIndex;
    stored.Thumbnail = TImageMViewModel::MakeThumbnail(page.Bitmap, box.width(), box.height());
    if (!source || IsFullPicture(page)) stored.Picture = std::make_shared<const TIEBitmap>(std::move(page.Bitmap));
    stored.Params = std::move(page.Params);
    onPage(std::move(stored));
  };
  if (reader_) {
    reader_(fileName, [&](TPicturePage&& page) { fromPicture(std::move(page), nullptr, 0); });
    return;
  }
  const std::string path = PathFromQString(fileName);
  const int fileType = FileTypeFromName(path, true);
  if (!IsReadableFileType(fileType)) {
    // Refuses the name before opening the file, as one thread's Open does.
    ReadPictureFile(path, [&](TPicturePage&& page) { fromPicture(std::move(page), nullptr, 0); });
    return;
  }
  // A file is one source; each picture file in an archive is one of its own.
  TPictureSource::ReadFileSources(path, [&](std::shared_ptr<TPictureSource> source) {
    const TSourceView view = source->View();
    int pageIndex = 0;
    auto onDecoded = [&](TPicturePage&& page) { fromPicture(std::move(page), source, pageIndex++); };
    // Pictures the store keeps decoded are read in full once.
    if (KeepsDecodedPicture(FileTypeFromName(source->FileName(), true)))
      ReadPictureData(view.Bytes, onDecoded);
    else
      ReadPicturePreviews(view.Bytes, box.width(), box.height(), onDecoded);
  });
}

OpenResult StripCommands::Open(const QStringList& files, const CommandControl& control) {
  OpenResult result;
  const int total = int(files.size());
  if (total == 0) return result;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<FileWork> work(static_cast<std::size_t>(total));
  WorkBudget budget(std::int64_t(model_.Budget()));
  int nextToRead = 0;
  int nextToInsert = 0;  // the file whose pages go into the strip now
  bool stop = false;
  std::atomic<bool> stopped{false};  // stop, for the store's room making

  // What the workers hold counts twice: in the command's own budget, whose
  // rules decide who waits, and in the store's, which makes room for it
  // (dropping and spilling what it keeps), so that the store and the work in
  // flight together stay within the one budget. Called without the lock.
  auto letGo = [&](std::int64_t bytes) {
    if (bytes == 0) return;
    model_.ReleaseWork(std::size_t(bytes));
    std::lock_guard<std::mutex> lock(mutex);
    budget.Release(bytes);
    changed.notify_all();
  };
  auto hold = [&](std::int64_t bytes, const std::function<bool()>& mayWait) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (!budget.Acquire(lock, changed, bytes, mayWait, stop, false)) throw Abandoned{};
    }
    auto giveBack = [&] {
      std::lock_guard<std::mutex> lock(mutex);
      budget.Release(bytes);
      changed.notify_all();
    };
    bool reserved = false;
    try {
      reserved = model_.ReserveWork(std::size_t(bytes), &stopped);
    } catch (...) {
      giveBack();
      throw;
    }
    if (!reserved) {
      giveBack();
      throw Abandoned{};
    }
  };

  auto readFiles = [&] {
    for (;;) {
      int i = 0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stop || nextToRead >= total) return;
        i = nextToRead++;
      }
      FileWork& file = work[std::size_t(i)];
      // The file the strip waits for never waits for memory.
      const std::function<bool()> mayWait = [&] { return i != nextToInsert; };
      // Pictures being decoded count from the moment they are allocated, so
      // that one that would not fit waits before its pixels are decoded.
      // Once the command stops, the next picture ends the file's reading: a
      // file of many pages stops between two of them.
      std::int64_t decoding = 0;  // this worker's alone
      TAllocationGateFunction gate([&](std::size_t bytes) {
        hold(std::int64_t(bytes), mayWait);
        decoding += std::int64_t(bytes);
      });
      const TAllocationGateScope gated(&gate);
      std::exception_ptr error;
      try {
        // The file's bytes are held from the moment they are read until the
        // strip takes its pages. An archive is never read whole: the bytes of
        // each picture file unpacked from it are held with its first page.
        const bool archive = FileTypeFromName(PathFromQString(files[i]), true) == ioArchive;
        const std::int64_t fileBytes = archive ? 0 : FileSize(files[i]);
        const TPictureSource* lastSource = nullptr;
        hold(fileBytes, mayWait);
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
          hold(bytes, mayWait);
          std::lock_guard<std::mutex> lock(mutex);
          file.pages.push_back(std::move(page));
          file.heldBytes += bytes;
          changed.notify_all();
        });
      } catch (const Abandoned&) {
      } catch (...) {
        error = std::current_exception();
      }
      letGo(decoding);
      std::lock_guard<std::mutex> lock(mutex);
      if (!file.error) file.error = error;
      file.done = true;
      changed.notify_all();
    }
  };

  if (control.OnProgress) control.OnProgress(0, total);
  std::vector<std::thread> workers;
  const int workerCount = std::min(CommandWorkerCount(), total);
  for (int w = 0; w < workerCount; ++w) workers.emplace_back(readFiles);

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
      model_.ReleaseWork(std::size_t(reserved));  // the pages are gone
      throw;
    }
    model_.SetSelectedImage(first + count - 1);
    if (result.FirstEntry < 0) result.FirstEntry = first;
    result.EntriesRead += count;
  };

  std::unique_lock<std::mutex> lock(mutex);
  while (nextToInsert < total) {
    if (control.Cancelled()) {
      result.Cancelled = true;
      break;
    }
    FileWork& file = work[std::size_t(nextToInsert)];
    if (file.pages.empty() && !file.done) {
      changed.wait_for(lock, kCancelPoll);
      continue;
    }
    if (!file.pages.empty()) {
      // Every page read so far goes in at once.
      std::vector<TStoredPage> pages(std::make_move_iterator(file.pages.begin()),
                                     std::make_move_iterator(file.pages.end()));
      file.pages.clear();
      const std::int64_t bytes = file.heldBytes;
      file.heldBytes = 0;
      lock.unlock();
      std::exception_ptr error;
      try {
        insert(std::move(pages), bytes);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      budget.Release(bytes);
      changed.notify_all();
      if (error && !file.error) file.error = error;
      continue;
    }
    // Every page of the file is in: the file is done.
    model_.ReleaseWork(std::size_t(file.heldBytes));
    budget.Release(file.heldBytes);
    file.heldBytes = 0;
    if (file.error) {
      const QString& path = files[nextToInsert];
      for (const QString& message : ReadFailureMessages(path, file.error))
        result.Failures.push_back({nextToInsert, path, message});
    }
    ++nextToInsert;
    ++result.FilesDone;
    changed.notify_all();
    if (control.OnProgress) {
      lock.unlock();
      control.OnProgress(result.FilesDone, total);
      lock.lock();
    }
  }
  stop = true;
  stopped = true;
  changed.notify_all();
  lock.unlock();
  for (std::thread& t : workers) t.join();
  // After a cancel, what the files not taken held goes with them.
  for (const FileWork& file : work) model_.ReleaseWork(std::size_t(file.heldBytes));
  const TImageMViewModel::SpoolFailures spooling = model_.TakeSpoolFailures();
  result.SpoolFailure = SpoolFailureMessage(spooling.Count, TextFromBytes(spooling.FirstReason));
  return result;
}
