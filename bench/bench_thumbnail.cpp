// The thumbnail of a 6000 x 4000 photo: IEConvertToThumbnail into the 150 x 116
// box with rfLanczos3, plain and with border and hard shadow, on one thread
// and on all threads.
//
// Also a command-line mode for bench/compare-resample.sh, which times our
// resample against other libraries on the same file:
//   bench_thumbnail --write-photo FILE.png
//   bench_thumbnail --resample IN.png OUT.png WIDTH HEIGHT RUNS THREADS
// The second prints one line per run: "ms <milliseconds>" (the resample
// alone, the picture already in memory, as the other libraries are timed).
#include <benchmark/benchmark.h>

#include <QImage>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "ParallelFor.h"
#include "TIEBitmap.h"
#include "iexHelperFunctions.h"

namespace {

// Smooth shading, a few hard edges and fine grain, as a photo has: a picture
// of flat colour or pure noise would flatter or punish the resampler.
TIEBitmap photoLikePicture(int w, int h) {
  TIEBitmap b(w, h, ie24RGB);
  ParallelFor(0, h, 16, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      std::minstd_rand grain(unsigned(y) * 2654435761u + 1u);
      std::uint8_t* row = b.Scanline(y);
      for (int x = 0; x < w; ++x) {
        const double u = double(x) / w, v = double(y) / h;
        const bool inside = (u - 0.6) * (u - 0.6) + (v - 0.45) * (v - 0.45) < 0.04;  // a disc
        const bool stripe = (x / 97) % 2 == 0 && v > 0.75;                          // a fence
        double rgb[3] = {120 + 90 * std::sin(6.0 * u + 1.0) * std::cos(4.0 * v), 110 + 80 * std::sin(9.0 * v + 2 * u),
                         100 + 70 * std::cos(5.0 * u * v + 3.0)};
        if (inside) rgb[0] += 60, rgb[1] -= 40;
        if (stripe) rgb[0] = rgb[1] = rgb[2] = 30;
        for (int c = 0; c < 3; ++c) {
          const double noisy = rgb[c] + int(grain() % 25) - 12;
          row[3 * x + c] = std::uint8_t(std::lround(std::fmin(255.0, std::fmax(0.0, noisy))));
        }
      }
    }
  });
  return b;
}

const TIEBitmap& photo() {
  static const TIEBitmap picture = photoLikePicture(6000, 4000);
  return picture;
}

void thumbnail(benchmark::State& state, bool decorated) {
  SetImagingThreadCount(int(state.range(0)));
  const TIEBitmap& source = photo();
  TIEBitmap b;
  for (auto _ : state) {
    state.PauseTiming();
    b.Assign(source);
    state.ResumeTiming();
    IEConvertToThumbnail(b, 150, 116, false, rfLanczos3, decorated, clBlack, decorated, 0, decorated ? 4 : 0,
                         clGray, clWhite);
    benchmark::DoNotOptimize(b.Scanline(0));
  }
  state.counters["threads"] = ImagingThreadCount();
  SetImagingThreadCount(0);
}

void BM_Thumbnail(benchmark::State& state) { thumbnail(state, false); }
void BM_ThumbnailBorderShadow(benchmark::State& state) { thumbnail(state, true); }

// Range 0: threads (1, or 0 for one per hardware thread).
BENCHMARK(BM_Thumbnail)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThumbnailBorderShadow)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- command-line mode ----------------------------------------------------------

int writePhoto(const char* file) {
  const TIEBitmap& b = photo();
  QImage image(b.Width(), b.Height(), QImage::Format_RGB888);
  for (int y = 0; y < b.Height(); ++y) std::memcpy(image.scanLine(y), b.Scanline(y), std::size_t(b.Width()) * 3);
  if (!image.save(QString::fromLocal8Bit(file), "PNG", 1)) {
    std::fprintf(stderr, "Cannot write %s\n", file);
    return 1;
  }
  return 0;
}

int resampleFile(const char* in, const char* out, int width, int height, int runs, int threads) {
  QImage image(QString::fromLocal8Bit(in));
  if (image.isNull()) {
    std::fprintf(stderr, "Cannot read %s\n", in);
    return 1;
  }
  image = image.convertToFormat(QImage::Format_RGB888);
  TIEBitmap source(image.width(), image.height(), ie24RGB);
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(source.Scanline(y), image.constScanLine(y), std::size_t(image.width()) * 3);
  SetImagingThreadCount(threads);
  TIEBitmap b;
  for (int run = 0; run < runs; ++run) {
    b.Assign(source);
    const auto start = std::chrono::steady_clock::now();
    b.Resample(width, height, rfLanczos3);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("ms %.3f\n", took.count());
  }
  QImage result(b.Width(), b.Height(), QImage::Format_RGB888);
  for (int y = 0; y < b.Height(); ++y) std::memcpy(result.scanLine(y), b.Scanline(y), std::size_t(b.Width()) * 3);
  if (!result.save(QString::fromLocal8Bit(out), "PNG")) {
    std::fprintf(stderr, "Cannot write %s\n", out);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-photo") == 0) return writePhoto(argv[2]);
  if (argc == 8 && std::strcmp(argv[1], "--resample") == 0)
    return resampleFile(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                        std::atoi(argv[7]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
