// Camera raw files opened through the real window, against full decodes of
// the same files: the strip takes each file's embedded JPEG preview, so an
// Open must cost a small part of what decoding every raw costs.
//
//   bench_window_raw [COUNT [WIDTH HEIGHT]]
//
// Writes COUNT camera-like Bayer DNGs (default 100 of 3000 x 2000 sites,
// 16 bits, each with a 1024-pixel-wide JPEG preview as cameras store one)
// into a temporary folder, then prints, in seconds: the window's Open until
// every strip thumbnail was drawn, and the full decodes of the same files
// (LibRaw's processing, one file per processor at a time), and their ratio.
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "BenchWindow.h"
#include "DngWriter.h"
#include "PictureFiles.h"
#include "ProcessorCount.h"
#include "TImageMView.h"

namespace {

constexpr int kPreviewWidth = 1024;

// The scene as a camera's preview shows it: gamma-encoded sRGB.
std::vector<std::uint8_t> PreviewJpeg(const QTemporaryDir& folder, int width, int height) {
  const int previewHeight = int(std::lround(double(kPreviewWidth) * height / width));
  TIEBitmap preview(kPreviewWidth, previewHeight, ie24RGB);
  for (int y = 0; y < previewHeight; ++y)
    for (int x = 0; x < kPreviewWidth; ++x) {
      double rgb[3];
      DngSceneColour(x, y, kPreviewWidth, previewHeight, rgb);
      const auto level = [&](int c) { return std::uint8_t(std::lround(255 * std::pow(rgb[c], 1 / 2.2))); };
      preview.SetPixel(x, y, TRGB{level(0), level(1), level(2)});
    }
  const std::string path = folder.filePath("preview.jpg").toStdString();
  TIOParams params;
  params.JPEG_Quality = 90;
  WritePictureFile(path, preview, params);
  const auto data = ReadFileData(path);
  const FileBytes& bytes = data->Bytes();
  return {bytes.data, bytes.data + bytes.size};
}

QStringList WriteCorpus(const QTemporaryDir& folder, int count, int width, int height) {
  DngLayout layout;
  layout.width = width;
  layout.height = height;
  layout.previewJpeg = PreviewJpeg(folder, width, height);
  layout.previewWidth = kPreviewWidth;
  layout.previewHeight = int(std::lround(double(kPreviewWidth) * height / width));
  const std::vector<std::uint8_t> dng = MakeDng(layout);
  QStringList files;
  for (int i = 0; i < count; ++i) {
    const QString path = folder.filePath(QString("IMG_%1.DNG").arg(i, 4, 10, QChar('0')));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(reinterpret_cast<const char*>(dng.data()), qint64(dng.size())) != qint64(dng.size()))
      return {};
    files << path;
  }
  return files;
}

// Every file decoded in full, one per processor at a time.
double FullDecodes(const QStringList& files, int& failures) {
  QElapsedTimer clock;
  clock.start();
  std::atomic<int> next{0}, failed{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < std::max(AvailableProcessorCount(), 1); ++t)
    workers.emplace_back([&] {
      for (int i = next++; i < files.size(); i = next++) try {
          if (ReadPictureFile(files[i].toStdString()).size() != 1) ++failed;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s\n", e.what());
          ++failed;
        }
    });
  for (std::thread& worker : workers) worker.join();
  failures += failed;
  return clock.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  UseOffscreenUnlessAPlatformIsChosen();
  TApplication application(argc, argv);
  application.Initialize();
  const int count = argc > 1 ? std::atoi(argv[1]) : 100;
  const int width = argc > 3 ? std::atoi(argv[2]) : 3000;
  const int height = argc > 3 ? std::atoi(argv[3]) : 2000;
  QTemporaryDir folder;
  const QStringList files = WriteCorpus(folder, count, width, height);
  if (files.isEmpty()) {
    std::fprintf(stderr, "the files could not be written\n");
    return 1;
  }
  TBenchWindow window(application);
  if (!window.Show()) return 1;
  TForm1& form = window.Form();

  QElapsedTimer clock;
  clock.start();
  RunHandler([&] { form.OpenFiles(files); });
  for (int i = 0; i < form.ImageMView1->ImageCount(); ++i) {
    form.ImageMView1->EnsureVisible(i);
    form.ImageMView1->viewport()->repaint();
  }
  const double opened = clock.nsecsElapsed() / 1e9;
  if (form.ImageMView1->ImageCount() != count) window.NoteFailure();
  int failures = window.Failures();
  const double decoded = FullDecodes(files, failures);
  std::printf("%d DNGs of %d x %d sites: window Open until every thumbnail drawn %.2f s, full decodes %.2f s "
              "(%d threads), full / open %.1f x, failures %d\n",
              count, width, height, opened, decoded, AvailableProcessorCount(), decoded / std::max(opened, 1e-9),
              failures);
  return failures == 0 ? 0 : 1;
}
