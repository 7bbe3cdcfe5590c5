#!/bin/bash
# Runs every libFuzzer harness (fuzz/fuzz_*.cpp) for SECONDS seconds each, in
# parallel, with leak detection on, and prints per harness how long it ran,
# its executions and its outcome. Exits non-zero when any harness is not
# built, has no seeds, fails to start, stops before SECONDS, or finds a fault (crash, leak,
# timeout, out of memory).
#   fuzz/run-fuzzers.sh SECONDS [BUILD_FOLDER]
#   FUZZERS="jpeg tiff" fuzz/run-fuzzers.sh SECONDS   (only those harnesses)
# The build folder (default build-fuzz, the "fuzz" preset's) is configured
# and built when needed. Seeds of harness NAME: what make_fuzz_seeds writes
# into BUILD_FOLDER/fuzz-seeds/NAME, and the files kept in tests/data/fuzz/NAME;
# a harness with neither fails. Corpora grow in BUILD_FOLDER/fuzz-corpus/NAME;
# inputs that found faults land in BUILD_FOLDER/fuzz-artifacts/TIME/; every run's
# log is in BUILD_FOLDER/fuzz-logs/.
set -eu
seconds=${1:?usage: run-fuzzers.sh SECONDS [BUILD_FOLDER]}
case $seconds in '' | *[!0-9]*) echo "SECONDS must be a whole number" >&2; exit 2 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=${2:-$source_dir/build-fuzz}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCT_BUILD_FUZZ=ON -DCT_BUILD_TESTS=OFF -DCT_BUILD_BENCH=OFF
fi
if [ -n "${FUZZERS:-}" ]; then
  names=$FUZZERS
else
  names=$(cd "$here" && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//')
fi
# The seed maker first: it also brings the build up to date with new harness files.
cmake --build "$build" --target make_fuzz_seeds
# A harness whose reader's library is missing is left out of the build: it fails below, the others run.
available=$(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\):.*/\1/p')
targets=
for name in $names; do
  if printf '%s\n' "$available" | grep -qx "fuzz_$name"; then targets="$targets fuzz_$name"; fi
done
# shellcheck disable=SC2086
[ -z "$targets" ] || cmake --build "$build" --target $targets

# This run's faults go to a folder of their own: earlier ones are kept, and never counted again.
seeds="$build/fuzz-seeds" artifacts="$build/fuzz-artifacts/$(date +%Y%m%d-%H%M%S)" logs="$build/fuzz-logs"
rm -rf "$seeds" "$logs"
mkdir -p "$seeds" "$artifacts" "$logs"
"$build/make_fuzz_seeds" "$seeds"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/lsan-suppressions.txt:print_suppressions=1}

# The seed folders of one harness that hold at least one file.
seed_folders() {
  for folder in "$seeds/$1" "$source_dir/tests/data/fuzz/$1"; do
    [ -n "$(find "$folder" -type f 2>/dev/null | head -n 1)" ] && echo "$folder"
  done
  return 0
}

# One harness: its exit status and wall-clock seconds go next to its log.
run_one() {
  local name=$1 started ended status=0
  shift
  started=$(date +%s)
  "$build/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -detect_leaks=1 -artifact_prefix="$artifacts/$name-" "$build/fuzz-corpus/$name" "$@" \
    >"$logs/$name.log" 2>&1 || status=$?
  ended=$(date +%s)
  echo "$status" >"$logs/$name.status"
  echo $((ended - started)) >"$logs/$name.seconds"
}

for name in $names; do
  if [ ! -x "$build/fuzz_$name" ]; then
    echo "not built" >"$logs/$name.missing"
    continue
  fi
  mapfile -t folders < <(seed_folders "$name")
  if [ ${#folders[@]} -eq 0 ]; then
    echo "no seeds" >"$logs/$name.missing"
    continue
  fi
  mkdir -p "$build/fuzz-corpus/$name"
  run_one "$name" "${folders[@]}" &
done
wait

failed=0 passed=0
for name in $names; do
  log="$logs/$name.log"
  if [ "$(cat "$logs/$name.missing" 2>/dev/null)" = "not built" ]; then
    problem="not built: this build lacks its reader (its library is missing), or fuzz/fuzz_$name.cpp is not there"
    ran=0 runs=0
  elif [ -f "$logs/$name.missing" ]; then
    problem="no seeds: make_fuzz_seeds wrote none in $seeds/$name and tests/data/fuzz/$name holds none"
    ran=0 runs=0
  else
    status=$(cat "$logs/$name.status") ran=$(cat "$logs/$name.seconds")
    runs=$(grep -o "stat::number_of_executed_units: *[0-9]*" "$log" | tail -n 1 | grep -o "[0-9]*$" || true)
    runs=${runs:-0}
    # Inputs slower than 10 s are kept and named, not counted: the machine's load decides them.
    # Crashes, leaks, timeouts (20 s) and running out of memory are faults.
    faults=$(find "$artifacts" -name "$name-*" ! -name "$name-slow-unit-*" | wc -l)
    slow=$(find "$artifacts" -name "$name-slow-unit-*" | tr '\n' ' ')
    problem=
    if [ "$faults" -gt 0 ]; then
      problem="$faults fault(s): $(find "$artifacts" -name "$name-*" ! -name "$name-slow-unit-*" | tr '\n' ' ')"
    elif [ "$status" != 0 ]; then
      problem="exit status $status (see $log)"
    elif ! grep -q '^Done [0-9]* runs in' "$log" || [ "$ran" -lt "$seconds" ]; then
      problem="stopped after ${ran}s of ${seconds}s (see $log)"
    elif [ "$runs" -eq 0 ]; then
      problem="ran no input (see $log)"
    fi
  fi
  if [ -n "$problem" ]; then
    echo "$name: FAILED, ran ${ran}s, $runs executions: $problem"
    failed=$((failed + 1))
  else
    echo "$name: ok, ran ${ran}s, $runs executions, 0 faults${slow:+ (slow inputs: $slow)}"
    passed=$((passed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
