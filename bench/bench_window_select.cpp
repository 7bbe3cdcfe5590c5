// Selecting strip entries whose pictures are not in memory, as a user clicks
// them: the real window (offscreen unless a platform is chosen), the files
// read through its Open, then each entry clicked and the main view drawn.
//
//   bench_window_select FILE...
//
// Prints, in milliseconds, the median and the slowest of the clicks (from the
// click until the main view is drawn), and beside them the median of decoding
// the same files from their bytes in memory alone, the floor of the click.
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "PictureFiles.h"
#include "TImageMView.h"
#include "TImageView.h"
#include "BenchWindow.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  UseOffscreenUnlessAPlatformIsChosen();
  TApplication application(argc, argv);
  application.Initialize();
  const QStringList files = QCoreApplication::arguments().mid(1);
  if (files.isEmpty()) {
    std::fprintf(stderr, "usage: bench_window_select FILE...\n");
    return 2;
  }
  TBenchWindow window(application);
  if (!window.Show()) return 1;
  TForm1& form = window.Form();
  RunHandler([&] { form.OpenFiles(files); });
  TImageMView& strip = *form.ImageMView1;

  std::vector<double> clicks;
  int notInMemory = 0;
  for (int i = 0; i < strip.ImageCount(); ++i) {
    strip.EnsureVisible(i);
    strip.viewport()->repaint();
    if (!strip.Model().PictureInMemory(i)) ++notInMemory;
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(strip.viewport(), Qt::LeftButton, {}, strip.CellRect(i).center());
    form.ImageView1->repaint();
    clicks.push_back(clock.nsecsElapsed() / 1e6);
    if (strip.SelectedImage() != i) window.NoteFailure();
  }
  std::vector<double> decodes;
  for (const QString& file : files) {
    const auto data = ReadFileData(file.toStdString());
    QElapsedTimer clock;
    clock.start();
    ReadPicturePage(data->Bytes(), 0);
    decodes.push_back(clock.nsecsElapsed() / 1e6);
  }
  std::printf("entries %d (%d not in memory when clicked), failures %d\n", strip.ImageCount(), notInMemory,
              window.Failures());
  std::printf("click to picture: median %.1f ms, slowest %.1f ms; decode alone: median %.1f ms; ratio %.2f\n",
              Median(clicks), clicks.empty() ? 0 : *std::max_element(clicks.begin(), clicks.end()), Median(decodes),
              Median(clicks) / std::max(Median(decodes), 1e-9));
  return window.Failures() == 0 ? 0 : 1;
}
