// Open of HEIC files through the commands (no window: the strip's previews,
// from each file's own thumbnail where it covers the strip's box), side by
// side with libheif's own full decode of the same files, run in parallel on
// as many threads as Open's workers (bench/make-heic-corpus.sh makes
// phone-like files).
//
//   bench_heif_open [--runs N] FILE...
//
// Prints the median time of each and the ratio of Open to the full decode.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <libheif/heif.h>

#include "FileFormats.h"
#include "StripCommands.h"
#include "TImageMIO.h"
#include "TImageMViewModel.h"

namespace {

double Seconds(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e9; }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// libheif alone: every file read and its primary image decoded to
// interleaved RGB, the files shared out to the threads as they finish.
int DecodeAll(const QStringList& files, int threads) {
  std::atomic<int> next{0}, failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i = next++; i < files.size(); i = next++) {
        heif_context* context = heif_context_alloc();
        heif_image_handle* handle = nullptr;
        heif_image* image = nullptr;
        const QByteArray name = files[i].toLocal8Bit();
        if (heif_context_read_from_file(context, name.constData(), nullptr).code != heif_error_Ok ||
            heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok ||
            heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code !=
                heif_error_Ok)
          ++failures;
        if (image) heif_image_release(image);
        if (handle) heif_image_handle_release(handle);
        heif_context_free(context);
      }
    });
  for (std::thread& thread : pool) thread.join();
  return failures;
}

double OpenAll(const QStringList& files, int* entries) {
  TImageMViewModel model;
  TImageMIO mio(model);
  StripCommands commands(model, mio);
  QElapsedTimer clock;
  clock.start();
  const OpenResult opened = commands.Open(files);
  const double seconds = Seconds(clock);
  *entries = opened.EntriesRead;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QStringList files = QCoreApplication::arguments().mid(1);
  int runs = 3;
  if (files.size() >= 2 && files.front() == QLatin1String("--runs")) {
    runs = std::max(1, files[1].toInt());
    files = files.mid(2);
  }
  if (files.isEmpty()) {
    std::fprintf(stderr, "usage: bench_heif_open [--runs N] FILE...\n");
    return 2;
  }
  RegisterPictureFormats();
  const int threads = CommandWorkerCount();
  std::vector<double> open, decode;
  int entries = 0, failures = 0;
  for (int r = 0; r < runs; ++r) {
    // Alternated, so that a drift of the machine's speed touches both alike.
    open.push_back(OpenAll(files, &entries));
    QElapsedTimer clock;
    clock.start();
    failures = DecodeAll(files, threads);
    decode.push_back(Seconds(clock));
  }
  std::printf("%d files, %d threads, medians of %d runs\n", int(files.size()), threads, runs);
  std::printf("Open (strip previews): %.3f s, %d files read\n", Median(open), entries);
  std::printf("libheif full decode:   %.3f s, %d failures\n", Median(decode), failures);
  std::printf("ratio Open / full decode: %.3f\n", Median(open) / Median(decode));
  UnregisterPictureFormats();
  return entries == files.size() && failures == 0 ? 0 : 1;
}
