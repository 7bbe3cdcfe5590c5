// Reading a 24-megapixel JPEG, writing it as uncompressed TIFF, and writing
// a 150 x 100 thumbnail JPEG at quality 3: the file work of Create and Save.
//
// As a Google Benchmark: bench_files [benchmark flags]; CT_BENCH_JPEG=FILE.jpg
// reads that photo instead of the one made here. For compare-files.sh,
// which times the peers (djpeg, cp) on the same files in the same run:
//   bench_files --make-photo FILE.jpg       write the 6000 x 4000 photo-like JPEG
//   bench_files --read FILE.jpg RUNS        read it RUNS times, one time in ms a line
//   bench_files --write-tiff FILE.jpg OUT.tif RUNS
//   bench_files --write-thumbnail OUT.jpg RUNS
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "PictureFiles.h"

namespace {

constexpr int kPhotoWidth = 6000, kPhotoHeight = 4000;
constexpr int kPhotoQuality = 90;

// Smooth shading with fine noise, which compresses like a photo.
TIEBitmap PhotoLike(int width, int height) {
  TIEBitmap bitmap(width, height, ie24RGB);
  std::uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap.Scanline(y);
    for (int x = 0; x < width; ++x, row += 3) {
      noise = noise * 1664525u + 1013904223u;
      const int n = int(noise >> 28) - 8;
      row[0] = std::uint8_t(std::clamp(x * 255 / width + n, 0, 255));
      row[1] = std::uint8_t(std::clamp(y * 255 / height + n, 0, 255));
      row[2] = std::uint8_t(std::clamp(((x / 37 + y / 23) % 64) * 3 + 40 + n, 0, 255));
    }
  }
  return bitmap;
}

void WritePhoto(const std::string& path) {
  TIOParams params;
  params.JPEG_Quality = kPhotoQuality;
  WritePictureFile(path, PhotoLike(kPhotoWidth, kPhotoHeight), params);
}

TIEBitmap ReadFirstPage(const std::string& path) {
  TIEBitmap bitmap;
  ReadPictureFile(path, [&bitmap](TPicturePage&& page) { bitmap = std::move(page.Bitmap); });
  return bitmap;
}

void WriteUncompressedTiff(const std::string& path, const TIEBitmap& bitmap) {
  TIOParams params;  // the defaults: uncompressed RGB
  WritePictureFile(path, bitmap, params);
}

void WriteThumbnail(const std::string& path, const TIEBitmap& thumbnail) {
  TIOParams params;
  params.JPEG_Quality = 3;
  WritePictureFile(path, thumbnail, params);
}

// --- Google Benchmark -------------------------------------------------------------

// The photo-like JPEG made here, or a camera's photo named by CT_BENCH_JPEG.
struct Photo {
  QTemporaryDir dir;
  std::string path = dir.path().toStdString() + "/photo.jpg";
  Photo() {
    const char* given = std::getenv("CT_BENCH_JPEG");
    if (given && *given) path = given;
    else WritePhoto(path);
  }
};
const Photo& SharedPhoto() {
  static const Photo photo;
  return photo;
}

void BM_ReadJpeg24MP(benchmark::State& state) {
  const std::string& path = SharedPhoto().path;
  for (auto _ : state) benchmark::DoNotOptimize(ReadFirstPage(path).Scanline(0));
}
BENCHMARK(BM_ReadJpeg24MP)->Unit(benchmark::kMillisecond);

// Full decode against the preview read that makes a strip thumbnail of the
// 150 x 116 box, both from the file's bytes already in memory.
constexpr int kStripBoxWidth = 150, kStripBoxHeight = 116;

void BM_DecodeJpeg24MPFromBytes(benchmark::State& state) {
  const auto data = ReadFileData(SharedPhoto().path);
  for (auto _ : state)
    ReadPictureData(data->Bytes(), [](TPicturePage&& page) { benchmark::DoNotOptimize(page.Bitmap.Scanline(0)); });
}
BENCHMARK(BM_DecodeJpeg24MPFromBytes)->Unit(benchmark::kMillisecond);

void BM_PreviewJpeg24MPFromBytes(benchmark::State& state) {
  const auto data = ReadFileData(SharedPhoto().path);
  for (auto _ : state)
    ReadPicturePreviews(data->Bytes(), kStripBoxWidth, kStripBoxHeight,
                        [](TPicturePage&& page) { benchmark::DoNotOptimize(page.Bitmap.Scanline(0)); });
}
BENCHMARK(BM_PreviewJpeg24MPFromBytes)->Unit(benchmark::kMillisecond);

// The same photo as a lossy WebP written by cwebp (the webp package): its
// full decode against the preview read, which libwebp scales while decoding.
struct WebpPhoto {
  QTemporaryDir dir;
  std::string path = dir.path().toStdString() + "/photo.webp";
  bool made = false;
  WebpPhoto() {
    const std::string command = "cwebp -quiet -q 85 '" + SharedPhoto().path + "' -o '" + path + "'";
    made = std::system(command.c_str()) == 0;
  }
};
const WebpPhoto& SharedWebpPhoto() {
  static const WebpPhoto photo;
  return photo;
}

void WebpBench(benchmark::State& state, int boxWidth, int boxHeight) {
  const WebpPhoto& photo = SharedWebpPhoto();
  if (!photo.made) {
    state.SkipWithError("cwebp could not write the WebP photo");
    return;
  }
  const auto data = ReadFileData(photo.path);
  for (auto _ : state)
    ReadPicturePreviews(data->Bytes(), boxWidth, boxHeight,
                        [](TPicturePage&& page) { benchmark::DoNotOptimize(page.Bitmap.Scanline(0)); });
}
void BM_DecodeWebp24MPFromBytes(benchmark::State& state) { WebpBench(state, 0, 0); }
BENCHMARK(BM_DecodeWebp24MPFromBytes)->Unit(benchmark::kMillisecond);
void BM_PreviewWebp24MPFromBytes(benchmark::State& state) { WebpBench(state, kStripBoxWidth, kStripBoxHeight); }
BENCHMARK(BM_PreviewWebp24MPFromBytes)->Unit(benchmark::kMillisecond);

void BM_WriteUncompressedTiff24MP(benchmark::State& state) {
  const TIEBitmap bitmap = ReadFirstPage(SharedPhoto().path);
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/photo.tif";
  for (auto _ : state) WriteUncompressedTiff(path, bitmap);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bitmap.RowStride()) * bitmap.Height());
}
BENCHMARK(BM_WriteUncompressedTiff24MP)->Unit(benchmark::kMillisecond);

void BM_WriteThumbnailJpegQuality3(benchmark::State& state) {
  const TIEBitmap thumbnail = PhotoLike(150, 100);
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/photo_thumbnail.jpg";
  for (auto _ : state) WriteThumbnail(path, thumbnail);
}
BENCHMARK(BM_WriteThumbnailJpegQuality3)->Unit(benchmark::kMicrosecond);

// A small file of each common format, read whole: the per-file work of the
// extension rule and the dispatch over the format table beside a decode that
// costs little.
void BM_ReadSmallFile(benchmark::State& state) {
  static const char* const kNames[] = {"small.jpg", "small.tif", "small.png"};
  const char* name = kNames[state.range(0)];
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/" + name;
  TIOParams params;
  WritePictureFile(path, PhotoLike(64, 48), params);
  state.SetLabel(name);
  for (auto _ : state) benchmark::DoNotOptimize(ReadFirstPage(path).Scanline(0));
}
BENCHMARK(BM_ReadSmallFile)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// --- single timings for compare-files.sh ----------------------------------------------

void PrintTimes(int runs, const std::function<void()>& work) {
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", elapsed.count());
  }
}

int RunCommand(int argc, char** argv) {
  const std::string command = argv[1];
  if (command == "--make-photo" && argc == 3) {
    WritePhoto(argv[2]);
    return 0;
  }
  if (command == "--read" && argc == 4) {
    PrintTimes(std::atoi(argv[3]), [&] { benchmark::DoNotOptimize(ReadFirstPage(argv[2]).Scanline(0)); });
    return 0;
  }
  if (command == "--write-tiff" && argc == 5) {
    const TIEBitmap bitmap = ReadFirstPage(argv[2]);
    PrintTimes(std::atoi(argv[4]), [&] { WriteUncompressedTiff(argv[3], bitmap); });
    return 0;
  }
  if (command == "--write-thumbnail" && argc == 4) {
    const TIEBitmap thumbnail = PhotoLike(150, 100);
    PrintTimes(std::atoi(argv[3]), [&] { WriteThumbnail(argv[2], thumbnail); });
    return 0;
  }
  std::fprintf(stderr, "unknown command or wrong arguments: %s\n", command.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strncmp(argv[1], "--", 2) == 0 && std::strncmp(argv[1], "--benchmark", 11) != 0) {
    try {
      return RunCommand(argc, argv);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
