// The picture store: how long an entry whose picture left memory takes to
// come back when it is selected, and what a strip of hundreds of photos holds.
//
//   CT_BENCH_PHOTOS=FOLDER bench_store [benchmark flags]
//
// FOLDER holds camera-like JPEGs (bench/make-photo-corpus.py); the spool goes
// into a folder of its own under CT_BENCH_DIR (default: the temporary folder).
// Run the memory benchmark alone (--benchmark_filter=BM_Hold), as it reports
// the process's peak resident memory.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "MemoryBudget.h"
#include "PictureFiles.h"
#include "TImageMViewModel.h"
#include "TPictureSource.h"
#include "TSpool.h"

namespace {

std::vector<std::string> Photos() {
  std::vector<std::string> photos;
  const char* folder = std::getenv("CT_BENCH_PHOTOS");
  if (!folder) return photos;
  QDirIterator it(folder, {"*.jpg"}, QDir::Files);
  while (it.hasNext()) photos.push_back(it.next().toStdString());
  std::sort(photos.begin(), photos.end());
  return photos;
}

std::shared_ptr<TSpool> BenchSpool() {
  const char* dir = std::getenv("CT_BENCH_DIR");
  return TSpool::Create(dir ? QString(dir) : QDir::tempPath());
}

// A value of /proc/self/status in MiB ("VmRSS", "VmHWM").
double StatusMiB(const char* key) {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(int(std::strlen(key)) + 1).trimmed().split(' ')[0].toDouble() / 1024;
  return 0;
}

double FolderMiB(const QString& folder) {
  qint64 bytes = 0;
  QDirIterator it(folder, QDir::Files);
  while (it.hasNext()) bytes += QFileInfo(it.next()).size();
  return double(bytes) / (1 << 20);
}

// The reader alone on the file's bytes in memory: what no store can beat.
void BM_DecodeFromBytes(benchmark::State& state) {
  const auto photos = Photos();
  if (photos.empty()) return state.SkipWithError("set CT_BENCH_PHOTOS to a folder of JPEGs");
  const auto data = ReadFileData(photos[0]);
  for (auto _ : state) benchmark::DoNotOptimize(ReadPicturePage(data->Bytes(), 0));
  state.SetLabel("floor");
}

// Selecting an entry whose decoded picture was dropped: its bytes in memory
// (arg 0) or spilled to the spool (arg 1).
void BM_ReselectEvicted(benchmark::State& state) {
  const auto photos = Photos();
  if (photos.empty()) return state.SkipWithError("set CT_BENCH_PHOTOS to a folder of JPEGs");
  const bool spilled = state.range(0) == 1;
  TImageMViewModel model;
  model.SetSpool(BenchSpool());
  auto source = TPictureSource::ReadFile(photos[0]);
  // Room for the bytes but not for the picture; none at all for a spilled source.
  model.SetBudget(spilled ? 1 : source->Size() + 1);
  TStoredPage page;
  page.Source = source;
  page.Params.FileName = photos[0];
  page.Params.FileType = ioJPEG;
  std::vector<TStoredPage> pages;
  pages.push_back(std::move(page));
  source.reset();
  model.InsertStoredPages(0, std::move(pages));
  for (auto _ : state) {
    auto picture = model.Picture(0);
    benchmark::DoNotOptimize(picture->Scanline(0));
  }
  state.SetLabel(spilled ? "bytes in the spool" : "bytes in memory");
}

// Lending an entry whose decoded picture was dropped, as Create & Save does
// (its file's bytes in memory): decoded straight into the working copy.
void BM_LendEvicted(benchmark::State& state) {
  const auto photos = Photos();
  if (photos.empty()) return state.SkipWithError("set CT_BENCH_PHOTOS to a folder of JPEGs");
  TImageMViewModel model;
  model.SetSpool(BenchSpool());
  TStoredPage page;
  page.Source = TPictureSource::ReadFile(photos[0]);
  page.Params.FileName = photos[0];
  page.Params.FileType = ioJPEG;
  model.SetBudget(page.Source->Size() + 1);
  std::vector<TStoredPage> pages;
  pages.push_back(std::move(page));
  model.InsertStoredPages(0, std::move(pages));
  for (auto _ : state) {
    benchmark::DoNotOptimize(model.GetTIEBitmap(0)->Scanline(0));
    model.ReleaseBitmap(0, false);
  }
}

// Spilling a document page that the store keeps decoded (a PDF page drawn at
// its resolution), written and read back compressed (arg 1) or raw (arg 0).
// CT_BENCH_PDF names the document; its second page is taken.
void BM_SpillDocumentPage(benchmark::State& state) {
  const char* pdf = std::getenv("CT_BENCH_PDF");
  if (!pdf) return state.SkipWithError("set CT_BENCH_PDF to a PDF file");
  const auto data = ReadFileData(pdf);
  const TIEBitmap page = ReadPicturePage(data->Bytes(), 1).Bitmap;
  const bool compress = state.range(0) == 1;
  auto spool = BenchSpool();
  std::size_t fileBytes = 0;
  for (auto _ : state) {
    auto file = spool->WritePicture(page, compress);
    fileBytes = std::size_t(QFileInfo(file->Path()).size());
    benchmark::DoNotOptimize(TSpool::ReadPicture(*file).Scanline(0));
  }
  state.counters["page_MiB"] = double(page.RowStride() * std::size_t(page.Height())) / (1 << 20);
  state.counters["spool_KiB"] = double(fileBytes) / 1024;
  state.SetLabel(compress ? "compressed" : "raw");
}

// A strip of state.range(0) photo entries inserted by 8 workers as Open
// inserts them (each file read once; arg 1: with its decoded picture, arg 0:
// the bytes only), under the default budget.
void BM_Hold(benchmark::State& state) {
  const auto photos = Photos();
  if (photos.empty()) return state.SkipWithError("set CT_BENCH_PHOTOS to a folder of JPEGs");
  const int count = int(state.range(0));
  const bool decoded = state.range(1) == 1;
  const double baseline = StatusMiB("VmRSS:");
  for (auto _ : state) {
    TImageMViewModel model;
    model.SetBudget(DefaultMemoryBudget());
    auto spool = BenchSpool();
    model.SetSpool(spool);
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
      workers.emplace_back([&] {
        for (int i = next++; i < count; i = next++) {
          const std::string& name = photos[std::size_t(i) % photos.size()];
          TStoredPage page;
          page.Source = TPictureSource::ReadFile(name);
          page.Params.FileName = name;
          page.Params.FileType = ioJPEG;
          if (decoded)
            page.Picture = std::make_shared<const TIEBitmap>(ReadPicturePage(page.Source->View().Bytes, 0).Bitmap);
          std::vector<TStoredPage> pages;
          pages.push_back(std::move(page));
          model.InsertStoredPages(i, std::move(pages));
        }
      });
    for (auto& worker : workers) worker.join();
    state.counters["budget_MiB"] = double(model.Budget()) / (1 << 20);
    state.counters["in_use_MiB"] = double(model.MemoryInUse()) / (1 << 20);
    state.counters["rss_MiB"] = StatusMiB("VmRSS:");
    state.counters["peak_rss_MiB"] = StatusMiB("VmHWM:");
    state.counters["baseline_rss_MiB"] = baseline;
    state.counters["spool_MiB"] = FolderMiB(spool->Folder());
  }
  state.SetLabel(decoded ? "with decoded pictures" : "bytes only");
}

}  // namespace

BENCHMARK(BM_DecodeFromBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReselectEvicted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LendEvicted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpillDocumentPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hold)->Args({300, 0})->Args({300, 1})->Args({1000, 0})->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
