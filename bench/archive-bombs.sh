#!/usr/bin/env bash
# The hostile archives through the batch mode, each measured with
# /usr/bin/time -v: its peak resident memory against the bar of the memory
# budget plus 1.5 GiB, its time, and the message it ended with.
#
#   bench/archive-bombs.sh [BUILD_DIR]        (default: build)
#
# CT_BENCH_DIR: where the bombs are made and kept (default /tmp/ct-archive-bombs);
# making them takes about a minute (zip and gzip of zeros, sparse sources).
# Exits non-zero when a case passes the bar or does not end with the bound's message.
set -euo pipefail
build=${1:-build}
program=$(realpath "$build/create-thumbnail")
dir=${CT_BENCH_DIR:-/tmp/ct-archive-bombs}
mkdir -p "$dir/out"
cd "$dir"

once() {  # NAME COMMAND...: runs COMMAND once, unless NAME is there
  local name=$1
  shift
  [[ -s $name ]] || "$@"
}
once one-member.zip bash -c 'truncate -s 5G zeros.tif && zip -q -1 one-member.zip zeros.tif && rm zeros.tif'
once many-members.zip bash -c 'for x in a b c d e f; do truncate -s 900M $x.tif; done &&
  zip -q -1 many-members.zip a.tif b.tif c.tif d.tif e.tif f.tif && rm [a-f].tif'
once skipped.tgz bash -c 'truncate -s 5G zeros.bin && tar -czf skipped.tgz zeros.bin && rm zeros.bin'
once photo.tif.gz bash -c "(printf 'II*\\0'; head -c 3G /dev/zero) | gzip -1 > photo.tif.gz"

# The default budget: the smaller of 2 GiB and a quarter of the memory.
memory_kib=$(awk '/MemTotal/ {print $2}' /proc/meminfo)
budget_kib=$(( memory_kib / 4 < 2097152 ? memory_kib / 4 : 2097152 ))
bar_kib=$(( budget_kib + 1572864 ))
printf '%-18s %12s %10s  %s\n' case "peak MiB" seconds message
failed=0
for bomb in one-member.zip many-members.zip skipped.tgz photo.tif.gz; do
  log=$(mktemp)
  /usr/bin/time -v "$program" --create-and-save --output out "$bomb" >"$log" 2>&1 || true
  peak=$(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$log")
  seconds=$(awk '/Elapsed \(wall clock\)/ {n = split($NF, t, ":"); print (n == 3 ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2])}' "$log")
  message=$(grep -m1 -E 'the most one (archive may bring|file in an archive may hold)' "$log" || true)
  printf '%-18s %12d %10s  %s\n' "$bomb" $(( peak / 1024 )) "$seconds" "${message:-NO BOUND MESSAGE}"
  if (( peak > bar_kib )) || [[ -z $message ]]; then failed=1; fi
  rm -f "$log"
done
echo "bar: the budget ($(( budget_kib / 1024 )) MiB) plus 1536 MiB = $(( bar_kib / 1024 )) MiB"
exit $failed
