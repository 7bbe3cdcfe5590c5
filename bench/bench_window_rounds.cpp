// Resident memory over repeated use of the window: rounds of Open (the given
// files), selecting the first entry, Thumbnail and Clear, as a user repeats
// them. Memory that a round leaves behind shows as growth from round to
// round once the first rounds have filled the caches.
//
//   bench_window_rounds [ROUNDS] FILE...
//
// Prints the resident memory and the heap in use after each round's Clear,
// then, over the rounds after the tenth, the lowest and highest resident
// size and the growth a round (least-squares slope). CT_EXIT_NOW=1 ends the
// run without freeing anything, so that heaptrack lists what was still held.
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "TImageMView.h"
#include "BenchWindow.h"

namespace {

// Rounds that fill the caches and pools before growth is counted.
constexpr int kWarmUpRounds = 10;

double ResidentMegabytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return double(resident) * 4096.0 / 1e6;
}

// The heap's bytes in use by the program (allocated and not yet freed).
double HeapInUseMegabytes() {
#ifdef __GLIBC__
  const struct mallinfo2 info = mallinfo2();
  return double(info.uordblks + info.hblkhd) / 1e6;
#else
  return 0;
#endif
}

// The least-squares slope of the values against their index.
double Slope(const std::vector<double>& values) {
  const double n = double(values.size());
  double sumX = 0, sumY = 0, sumXY = 0, sumXX = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    sumX += double(i), sumY += values[i], sumXY += double(i) * values[i], sumXX += double(i) * double(i);
  }
  return (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
}

}  // namespace

int main(int argc, char** argv) {
  UseOffscreenUnlessAPlatformIsChosen();
  TApplication application(argc, argv);
  application.Initialize();
  QStringList files = QCoreApplication::arguments().mid(1);
  bool isCount = false;
  const int rounds = files.isEmpty() ? 0 : files.front().toInt(&isCount);
  if (isCount) files.removeFirst();
  const int roundCount = isCount ? rounds : 50;
  if (files.isEmpty() || roundCount <= kWarmUpRounds) {
    std::fprintf(stderr, "usage: bench_window_rounds [ROUNDS > %d] FILE...\n", kWarmUpRounds);
    return 2;
  }
  TBenchWindow window(application);
  if (!window.Show()) return 1;
  TForm1& form = window.Form();

  std::vector<double> resident;  // after each round past the warm-up
  for (int round = 1; round <= roundCount; ++round) {
    RunHandler([&] { form.OpenFiles(files); });
    // The user's click on the first entry shows it; Thumbnail converts it.
    form.ImageMView1->EnsureVisible(0);
    QTest::mouseClick(form.ImageMView1->viewport(), Qt::LeftButton, {}, form.ImageMView1->CellRect(0).center());
    form.Thumbnail1->click();
    QCoreApplication::processEvents();
    form.Clear1->click();
    QCoreApplication::processEvents();
    const double now = ResidentMegabytes();
    if (round > kWarmUpRounds) resident.push_back(now);
    std::printf("round %d: resident %.2f MB, heap in use %.2f MB\n", round, now, HeapInUseMegabytes());
  }
  const auto [lowest, highest] = std::minmax_element(resident.begin(), resident.end());
  std::printf("rounds %d to %d: resident %.2f to %.2f MB, growth a round %.3f MB (failures %d)\n", kWarmUpRounds + 1,
              roundCount, *lowest, *highest, Slope(resident), window.Failures());
  if (qEnvironmentVariableIsSet("CT_EXIT_NOW")) std::_Exit(0);
  return window.Failures() == 0 ? 0 : 1;
}
