#!/bin/sh
# Runs every libFuzzer harness at once for SECONDS seconds each (in parallel)
# and prints, per harness, its executions and whether it found a fault.
#   fuzz/run-fuzzers.sh SECONDS [BUILD_FOLDER]
#   FUZZERS="jpeg tiff" fuzz/run-fuzzers.sh SECONDS   (only those harnesses)
# The build folder (default build-fuzz, the "fuzz" preset's) is configured
# and built when needed. Corpora grow in BUILD_FOLDER/fuzz-corpus/<name>;
# inputs that found faults land in BUILD_FOLDER/fuzz-artifacts/; every run's
# log is in BUILD_FOLDER/fuzz-logs/. Faults found are kept as regression
# inputs under tests/data/fuzz/ by hand once fixed.
set -eu
seconds=${1:?usage: run-fuzzers.sh SECONDS [BUILD_FOLDER]}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=${2:-$source_dir/build-fuzz}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCT_BUILD_FUZZ=ON -DCT_BUILD_TESTS=OFF -DCT_BUILD_BENCH=OFF
fi
# FUZZERS="jpeg tiff" runs only those harnesses.
if [ -n "${FUZZERS:-}" ]; then
  fuzzers=$(for name in $FUZZERS; do echo "fuzz_$name"; done)
else
  fuzzers=$(cd "$here" && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi
# shellcheck disable=SC2086
cmake --build "$build" --target make_fuzz_seeds $fuzzers

mkdir -p "$build/fuzz-seeds" "$build/fuzz-artifacts" "$build/fuzz-logs"
"$build/make_fuzz_seeds" "$build/fuzz-seeds" || echo "some seeds could not be written" >&2
export QT_QPA_PLATFORM=offscreen
# Leaks are reported by the tests' own sanitizer builds; here they would stop every run.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}

for fuzzer in $fuzzers; do
  name=${fuzzer#fuzz_}
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  seeds="$build/fuzz-seeds/$name"
  regressions="$source_dir/tests/data/fuzz/$name"
  [ -d "$regressions" ] || regressions=
  # shellcheck disable=SC2086
  "$build/$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$name-" "$corpus" ${seeds:+"$seeds"} $regressions \
    >"$build/fuzz-logs/$name.log" 2>&1 &
done
wait || true

status=0
for fuzzer in $fuzzers; do
  name=${fuzzer#fuzz_}
  log="$build/fuzz-logs/$name.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  faults=$(ls "$build/fuzz-artifacts" | grep -c "^$name-" || true)
  echo "$name: $runs executions in ${seconds}s, $faults fault(s)"
  [ "$faults" = 0 ] || status=1
done
exit $status
