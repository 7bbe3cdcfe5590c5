// The window's Open of many files, timed as a user sees it: the real window
// (offscreen unless a platform is chosen), the files read through its Open
// path, then the strip scrolled page by page, as Page Down does, so that
// every thumbnail is drawn once.
//
//   bench_window_open [--then-create-and-save] FILE...
//
// Prints, in seconds: the Open (until it returns, the strip filled and its
// visible part drawn), the time until every thumbnail was drawn once, and
// with --then-create-and-save the Create & Save of every entry that follows
// (into the desktop folder).
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <cstdio>

#include "TImageMView.h"
#include "BenchWindow.h"

namespace {

// Scrolls the strip a page at a time and draws each page: the entry after
// the last one wholly in view goes to the top of the next. Returns false when
// an entry was never wholly in view.
bool DrawEveryThumbnail(TImageMView& strip) {
  QScrollBar* bar = strip.verticalScrollBar();
  const int count = strip.ImageCount();
  bar->setValue(0);
  int next = 0;
  while (next < count) {
    // The row of next at the top, where the first row is at the top of the strip.
    bar->setValue(strip.CellRect(next).top() - strip.CellRect(0).top());
    strip.viewport()->repaint();
    const int first = next;
    const QRect view = strip.viewport()->rect();
    while (next < count && view.contains(strip.CellRect(next))) ++next;
    if (next == first) return false;
  }
  return true;
}

}  // namespace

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
  if (!DrawEveryThumbnail(*form.ImageMView1)) {
    std::fprintf(stderr, "the strip's viewport holds no whole entry\n");
    window.NoteFailure();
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
