// How long a cancelled Open takes to stop: the files given are read through
// the commands (no window) under the default budget, Cancel is requested once
// a number of them are in the strip, and the time from the request until Open
// returns is printed, with the entries kept and the store's count.
//
//   bench_open_cancel CANCEL_AFTER FILE...
#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cstdio>

#include "StripCommands.h"
#include "TImageMIO.h"
#include "TImageMViewModel.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QStringList files = QCoreApplication::arguments().mid(1);
  bool numeric = false;
  const int cancelAfter = files.isEmpty() ? 0 : files.front().toInt(&numeric);
  if (!numeric || cancelAfter < 0 || files.size() < 2) {
    std::fprintf(stderr, "usage: bench_open_cancel CANCEL_AFTER FILE...\n");
    return 2;
  }
  files.removeFirst();
  TImageMViewModel model;
  TImageMIO mio(model);
  StripCommands commands(model, mio);
  std::atomic<bool> cancel{false};
  QElapsedTimer sinceCancel;
  CommandControl control;
  control.CancelRequested = &cancel;
  control.OnProgress = [&](int done, int) {
    if (done == cancelAfter && !cancel) {
      sinceCancel.start();
      cancel = true;
    }
  };
  QElapsedTimer clock;
  clock.start();
  const OpenResult result = commands.Open(files, control);
  const double stopped = sinceCancel.isValid() ? sinceCancel.nsecsElapsed() / 1e9 : 0;
  std::printf("entries %d of %d files, cancelled %s, open %.3f s, from cancel to return %.3f s, store holds %zu MiB\n",
              result.EntriesRead, int(files.size()), result.Cancelled ? "yes" : "no", clock.nsecsElapsed() / 1e9,
              stopped, model.MemoryInUse() >> 20);
  return 0;
}
