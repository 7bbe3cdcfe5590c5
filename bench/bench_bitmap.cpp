// Copying a large bitmap: the cost every borrow from the strip pays.
#include <benchmark/benchmark.h>

#include "TIEBitmap.h"

static void BM_AssignBitmap(benchmark::State& state) {
  TIEBitmap source(6000, 4000, ie24RGB);
  TIEBitmap target;
  for (auto _ : state) {
    target.Assign(source);
    benchmark::DoNotOptimize(target.Scanline(0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.RowStride()) * source.Height());
}
BENCHMARK(BM_AssignBitmap)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
