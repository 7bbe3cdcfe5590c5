// The window's Open of many files, timed as a user sees it: the real window
// (offscreen unless a platform is chosen), the files read through its Open
// path, then every entry of the strip scrolled into view and drawn.
//
//   bench_window_open [--then-create-and-save] FILE...
//
// Prints, in seconds: the Open (until it returns, the strip filled and its
// visible part drawn), the time until every thumbnail was drawn once, and
// with --then-create-and-save the Create & Save of every entry that follows
// (into the desktop folder).
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <cstdio>

#include "TImageMView.h"
#include "BenchWindow.h"

int main(int argc, char** argv) {
  UseOffscreenUnlessAPlatformIsChosen();
  TApplication application(argc, argv);
  application.Initialize();
  QStringList files = QCoreApplication::arguments().mid(1);
  const bool thenCreateAndSave = !files.isEmpty() && files.front() == QLatin1String("--then-create-and-save");
  if (thenCreateAndSave) files.removeFirst();
  if (files.isEmpty()) {
    std::fprintf(stderr, "usage: bench_window_open [--then-create-and-save] FILE...\n");
    return 2;
  }
  TBenchWindow window(application);
  if (!window.Show()) return 1;
  TForm1& form = window.Form();

  QElapsedTimer clock;
  clock.start();
  RunHandler([&] { form.OpenFiles(files); });
  form.ImageMView1->viewport()->repaint();
  const double opened = clock.nsecsElapsed() / 1e9;
  for (int i = 0; i < form.ImageMView1->ImageCount(); ++i) {
    form.ImageMView1->EnsureVisible(i);
    form.ImageMView1->viewport()->repaint();
  }
  const double drawn = clock.nsecsElapsed() / 1e9;
  double saved = 0;
  if (thenCreateAndSave) {
    clock.restart();
    form.CreateAndSaveAll1->click();
    saved = clock.nsecsElapsed() / 1e9;
  }
  std::printf("entries %d, failures %d, open %.3f s, every thumbnail drawn %.3f s, create and save %.3f s\n",
              form.ImageMView1->ImageCount(), window.Failures(), opened, drawn, saved);
  return window.Failures() == 0 ? 0 : 1;
}
