// Open and Create & Save through the commands, on one worker thread and on
// one per processor, side by side in one run, on the files given (photos as a
// camera makes them: bench/make-photo-corpus.py).
//
//   bench_commands [--runs N] FILE...
//
// Each run reads the files into a fresh strip model and writes them into a
// fresh folder (under CT_BENCH_DIR, else the temporary folder) as Create &
// Save does, its files flushed to disk. Prints the time of each command, the
// part of Create & Save spent in its final flush, the
// ratio of one thread to all, and whether both wrote the same bytes.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "FileFormats.h"
#include "StripCommands.h"
#include "TImageMIO.h"
#include "TImageMViewModel.h"

namespace {

struct Timing {
  double open = 0, save = 0, flush = 0;
  std::map<QString, QByteArray> digests;  // file name -> SHA-1 of its bytes
  int failures = 0;
};

QByteArray Digest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(&file);
  return hash.result();
}

Timing Run(const QStringList& files, int workers) {
  SetCommandWorkerCount(workers);
  const QString base = qEnvironmentVariable("CT_BENCH_DIR", QDir::tempPath());
  QTemporaryDir out(base + QStringLiteral("/bench-commands-XXXXXX"));
  TImageMViewModel model;
  TImageMIO mio(model);
  StripCommands commands(model, mio);
  Timing t;
  QElapsedTimer clock;
  clock.start();
  const OpenResult opened = commands.Open(files);
  t.open = double(clock.nsecsElapsed()) / 1e9;
  clock.restart();
  const CreateAndSaveResult saved = commands.CreateAndSave(out.path() + QLatin1Char('/'), TThumbnailOptions());
  t.save = double(clock.nsecsElapsed()) / 1e9;
  t.flush = saved.FlushSeconds;
  t.failures = int(opened.Failures.size() + saved.Failures.size()) + (saved.FatalError.isEmpty() ? 0 : 1);
  for (const QString& name : QDir(out.path()).entryList(QDir::Files))
    t.digests[name] = Digest(out.filePath(name));
  return t;  // the folder and its files go with `out`
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QStringList files = QCoreApplication::arguments().mid(1);
  int runs = 1;
  if (files.size() >= 2 && files.front() == QLatin1String("--runs")) {
    runs = std::max(1, files[1].toInt());
    files = files.mid(2);
  }
  if (files.isEmpty()) {
    std::fprintf(stderr, "usage: bench_commands [--runs N] FILE...\n");
    return 2;
  }
  RegisterPictureFormats();
  const int all = CommandWorkerCount();
  std::vector<Timing> one, many;
  for (int r = 0; r < runs; ++r) {
    // Alternated, so that a drift of the machine's speed touches both alike.
    one.push_back(Run(files, 1));
    many.push_back(Run(files, all));
  }
  auto median = [](std::vector<Timing> v, double Timing::*field) {
    std::sort(v.begin(), v.end(), [field](const Timing& a, const Timing& b) { return a.*field < b.*field; });
    return v[v.size() / 2].*field;
  };
  const bool same = std::all_of(many.begin(), many.end(), [&](const Timing& t) { return t.digests == one.front().digests; });
  std::printf("%d files, medians of %d runs\n", int(files.size()), runs);
  std::printf("Open:          1 thread %.3f s, %d threads %.3f s, ratio %.2f\n", median(one, &Timing::open), all,
              median(many, &Timing::open), median(one, &Timing::open) / median(many, &Timing::open));
  std::printf("Create & Save: 1 thread %.3f s, %d threads %.3f s, ratio %.2f\n", median(one, &Timing::save), all,
              median(many, &Timing::save), median(one, &Timing::save) / median(many, &Timing::save));
  std::printf("final flush:   1 thread %.3f s (%.1f %%), %d threads %.3f s (%.1f %%)\n", median(one, &Timing::flush),
              100 * median(one, &Timing::flush) / median(one, &Timing::save), all, median(many, &Timing::flush),
              100 * median(many, &Timing::flush) / median(many, &Timing::save));
  std::printf("files written: %d, the same bytes on 1 and %d threads: %s; failures: %d\n",
              int(one.front().digests.size()), all, same ? "yes" : "NO", one.front().failures);
  UnregisterPictureFormats();
  return same ? 0 : 1;
}
