// Open: the files are read on worker threads, and their pages go into the
// strip on the calling thread, file after file and page after page, so that
// the strip ends exactly as one thread reading the files in order leaves it.
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "CommandMessages.h"
#include "PictureFiles.h"
#include "StripCommands.h"
#include "TImageMViewModel.h"
#include "WorkBudget.h"

namespace {

// How often the calling thread looks at the cancel request while it waits.
constexpr std::chrono::milliseconds kCancelPoll{50};

// A worker gives up its file when the command stops.
struct Abandoned {};

// What the workers read of one file, handed over page by page.
struct FileWork {
  std::deque<TPicturePage> pages;  // read, not yet inserted
  std::deque<std::int64_t> pageBytes;
  std::exception_ptr error;
  bool done = false;
};

std::int64_t BytesOf(const TIEBitmap& bitmap) {
  return std::int64_t(bitmap.RowStride()) * bitmap.Height() +
         (bitmap.HasAlphaChannel() ? std::int64_t(bitmap.Width()) * bitmap.Height() : 0);
}

}  // namespace

OpenResult StripCommands::Open(const QStringList& files, const CommandControl& control) {
  OpenResult result;
  const int total = int(files.size());
  if (total == 0) return result;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<FileWork> work(static_cast<std::size_t>(total));
  WorkBudget budget(DefaultWorkBudgetBytes());
  int nextToRead = 0;
  int nextToInsert = 0;  // the file whose pages go into the strip now
  bool stop = false;

  auto readFiles = [&] {
    for (;;) {
      int i = 0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stop || nextToRead >= total) return;
        i = nextToRead++;
      }
      FileWork& file = work[std::size_t(i)];
      std::exception_ptr error;
      try {
        auto onPage = [&](TPicturePage&& page) {
          const std::int64_t bytes = BytesOf(page.Bitmap);
          std::unique_lock<std::mutex> lock(mutex);
          // The file the strip waits for never waits for memory.
          if (!budget.Acquire(lock, changed, bytes, [&] { return i != nextToInsert; }, stop)) throw Abandoned{};
          file.pages.push_back(std::move(page));
          file.pageBytes.push_back(bytes);
          changed.notify_all();
        };
        if (reader_) {
          reader_(files[i], onPage);
        } else {
          const auto data = ReadFileData(files[i].toStdString());
          ReadPictureData(data->Bytes(), onPage);
        }
      } catch (const Abandoned&) {
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      file.error = error;
      file.done = true;
      changed.notify_all();
    }
  };

  if (control.OnProgress) control.OnProgress(0, total);
  std::vector<std::thread> workers;
  const int workerCount = std::min(CommandWorkerCount(), total);
  for (int w = 0; w < workerCount; ++w) workers.emplace_back(readFiles);

  // Inserts a page right after the selected entry and selects it, so the
  // pages of one file, and the files, keep their order.
  auto insert = [&](TPicturePage&& page) {
    const int selected = model_.SelectedImage();
    const int at = selected < 0 ? model_.ImageCount() : selected + 1;
    const int idx = model_.InsertImage(at, std::move(page.Bitmap), page.Params);
    model_.SetSelectedImage(idx);
    if (result.FirstEntry < 0) result.FirstEntry = idx;
    ++result.EntriesRead;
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
      TPicturePage page = std::move(file.pages.front());
      const std::int64_t bytes = file.pageBytes.front();
      file.pages.pop_front();
      file.pageBytes.pop_front();
      lock.unlock();
      std::exception_ptr error;
      try {
        insert(std::move(page));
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
    if (file.error) {
      const QString& path = files[nextToInsert];
      result.Failures.push_back({nextToInsert, path, MessageNamingFile(path, ExceptionMessage(file.error))});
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
  changed.notify_all();
  lock.unlock();
  for (std::thread& t : workers) t.join();
  return result;
}
