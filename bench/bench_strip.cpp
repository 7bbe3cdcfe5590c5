// The strip: making the thumbnail of a large photo, and scrolling a strip of
// a thousand entries. Run offscreen; a frame under 16 ms keeps 60 frames a
// second. The plain Qt smooth scale of the whole picture is the peer of the
// reduced-first thumbnail.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include "IEBitmapToQImage.h"
#include "ParallelFor.h"
#include "TImageMView.h"

namespace {

TIEBitmap photo(int width, int height) {
  TIEBitmap bitmap(width, height, ie24RGB);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap.Scanline(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = std::uint8_t(x * 7 + y);
      row[3 * x + 1] = std::uint8_t(y * 3);
      row[3 * x + 2] = std::uint8_t(x ^ y);
    }
  }
  return bitmap;
}

const TIEBitmap& largePhoto() {
  static const TIEBitmap bitmap = photo(6000, 4000);
  return bitmap;
}

void BM_ThumbnailReducedFirst(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(IEBitmapThumbnail(largePhoto(), 145, 120));
}
BENCHMARK(BM_ThumbnailReducedFirst)->Unit(benchmark::kMillisecond);

void BM_ThumbnailPlainQtScale(benchmark::State& state) {
  for (auto _ : state) {
    const QImage whole = IEBitmapToQImage(largePhoto()).convertToFormat(QImage::Format_RGB32);
    benchmark::DoNotOptimize(whole.scaled(145, 97, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  }
}
BENCHMARK(BM_ThumbnailPlainQtScale)->Unit(benchmark::kMillisecond);

// One frame of scrolling: the strip moves by a third of a row and paints.
void BM_StripScrollFrame(benchmark::State& state) {
  TImageMView strip;
  strip.SetModernStyling(false, 150, 125, true, false);
  strip.resize(202, 900);
  const TIEBitmap picture = photo(640, 480);
  for (int i = 0; i < 1000; ++i) strip.Model().AppendImage(picture, TIOParams());
  strip.Update();
  QImage frame(strip.viewport()->size(), QImage::Format_RGB32);
  QScrollBar* bar = strip.verticalScrollBar();
  // Warm: every thumbnail made once, as after the user has seen them all.
  for (int value = 0; value <= bar->maximum(); value += 600) {
    bar->setValue(value);
    strip.viewport()->render(&frame);
  }
  int value = 0;
  for (auto _ : state) {
    value = (value + 44) % (bar->maximum() + 1);
    bar->setValue(value);
    strip.viewport()->render(&frame);
  }
}
BENCHMARK(BM_StripScrollFrame)->Unit(benchmark::kMicrosecond);

// The first paint of a strip of large photos: every visible thumbnail is new.
// Argument: the imaging threads (1 = one after the other).
void BM_StripFirstPaint(benchmark::State& state) {
  SetImagingThreadCount(int(state.range(0)));
  TImageMView strip;
  strip.SetModernStyling(false, 150, 125, true, false);
  strip.resize(202, 900);  // 7 entries visible
  const TIEBitmap picture = photo(4000, 3000);
  for (int i = 0; i < 7; ++i) strip.Model().AppendImage(picture, TIOParams());
  strip.Update();
  QImage frame(strip.viewport()->size(), QImage::Format_RGB32);
  for (auto _ : state) {
    strip.Model().DropAllThumbnails();
    strip.viewport()->render(&frame);
  }
  SetImagingThreadCount(0);
}
BENCHMARK(BM_StripFirstPaint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
