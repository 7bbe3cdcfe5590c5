// Reading Targa, PCX and Photoshop files with the program's own readers
// against the earlier path through Magick++ (MagickCodec's reader), on the
// same bytes in memory, side by side: a 3000 x 2000 photo-like picture
// written by ImageMagick as each layout.
//
// bench_tga_pcx_psd [benchmark flags]; compare the Own/ and Magick/ lines of one run.
#include <benchmark/benchmark.h>

#include <QBuffer>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "PictureCodec.h"
#include "codecs/Codecs.h"

namespace {

constexpr int kWidth = 3000, kHeight = 2000;

// Builds a 24-bit picture first and derives the other formats from it. The ie8p branch copies just
// one channel into a new bitmap, so alpha has no effect there.
TIEBitmap PhotoLike(TIEPixelFormat format, bool alpha) {
  TIEBitmap bitmap(kWidth, kHeight, ie24RGB);
  std::uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = bitmap.Scanline(y);
    for (int x = 0; x < kWidth; ++x, row += 3) {
      // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same pixels on every
      // run, so file sizes and timings stay comparable.
      noise = noise * 1664525u + 1013904223u;
      // The top three bits give 0 to 7, so n runs from -4 to 3. Without the clamps below, x = 0
      // with n = -4 would wrap to 252 instead of staying 0.
      const int n = int(noise >> 29) - 4;
      row[0] = std::uint8_t(std::clamp(x * 255 / kWidth + n, 0, 255));
      row[1] = std::uint8_t(std::clamp(y * 255 / kHeight + n, 0, 255));
      row[2] = std::uint8_t(std::clamp(((x / 37 + y / 23) % 64) * 3 + 40 + n, 0, 255));
    }
  }
  if (alpha) {
    bitmap.AddAlphaChannel();
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) bitmap.AlphaScanline(y)[x] = std::uint8_t(x * 255 / kWidth);
  }
  if (format != ie8p) {
    bitmap.SetPixelFormat(format);
    return bitmap;
  }
  // A palette of 256 colours, indexed by the green channel.
  TIEBitmap palette(kWidth, kHeight, ie8p);
  palette.Palette().resize(256);
  for (int i = 0; i < 256; ++i) palette.Palette()[std::size_t(i)] = {std::uint8_t(255 - i), std::uint8_t(i), 128};
  // The byte at offset 1 of each pixel becomes the index; it spans 0 to 255, hence the 256 palette
  // entries.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) palette.Scanline(y)[x] = bitmap.Scanline(y)[3 * x + 1];
  return palette;
}

struct Sample {
  const char* name;
  int fileType;
  TIEPixelFormat format;
  bool alpha;
};

const Sample kSamples[] = {
    {"psd_rgb8", ioPSD, ie24RGB, false},   {"psd_rgba8", ioPSD, ie24RGB, true},
    {"psd_rgb16", ioPSD, ie48RGB, false},  {"tga_rgba_rle", ioTGA, ie24RGB, true},
    {"pcx_rgb", ioPCX, ie24RGB, false},    {"pcx_palette", ioPCX, ie8p, false},
};

// Encodes a sample on first request and keeps it by name, so both readers of a sample get
// identical bytes. Names must be unique, or two samples would share one file. The returned
// reference stays valid because map nodes don't move on later insertions.
const QByteArray& FileOf(const Sample& sample) {
  static std::map<std::string, QByteArray> files;
  QByteArray& bytes = files[sample.name];
  if (bytes.isEmpty()) {
    const TIEBitmap bitmap = PhotoLike(sample.format, sample.alpha);
    TIOParams params;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    MagickCodec().Write(out, sample.fileType, {{&bitmap, &params}});
  }
  return bytes;
}

const PictureCodec& OwnReader(int fileType) {
  return fileType == ioPSD ? PsdCodec() : fileType == ioTGA ? TgaCodec() : PcxCodec();
}

void Read(benchmark::State& state, const Sample& sample, const PictureCodec& codec) {
  // Fetched before the timed loop, so drawing and encoding the sample are not measured.
  const QByteArray& bytes = FileOf(sample);
  FileBytes file;
  file.data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
  file.size = std::size_t(bytes.size());
  file.fileName = sample.name;
  for (auto _ : state) {
    int pages = 0;
    codec.Read(file, sample.fileType, [&](TPicturePage&& page) {
      benchmark::DoNotOptimize(page.Bitmap.Scanline(0));
      ++pages;
    });
    if (pages != 1) state.SkipWithError("not one page");
  }
  // The size of the encoded file in millions of bytes, not a rate.
  state.counters["MB"] = double(bytes.size()) / 1e6;
}

void Register() {
  for (const Sample& sample : kSamples) {
    // The lambdas run after this function has returned; capturing by reference works because
    // kSamples has static storage.
    benchmark::RegisterBenchmark((std::string("Own/") + sample.name).c_str(),
                                 [&sample](benchmark::State& s) { Read(s, sample, OwnReader(sample.fileType)); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Magick/") + sample.name).c_str(),
                                 [&sample](benchmark::State& s) { Read(s, sample, MagickCodec()); })
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before RunSpecifiedBenchmarks, which runs just what is registered by then.
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
