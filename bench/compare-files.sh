#!/usr/bin/env bash
# The file work of Create and Save against the tools that do the same work,
# in one run, so that the machine's drift cancels out in the ratios:
#   - reading a 6000 x 4000 JPEG: ours against libjpeg-turbo's djpeg;
#   - writing that picture as uncompressed TIFF: ours against cp of a file of
#     the same size, and against cp followed by fdatasync (our writes are
#     atomic: a temporary file renamed over the target, flushed to disk first
#     only when it replaces an existing file), once to a new name and once
#     over an existing file;
#   - writing a 150 x 100 JPEG at quality 3: ours against cjpeg.
#
#   bench/compare-files.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR holds bench_files (default: build); RUNS (default 7) runs of
# each, interleaved. Printed: the median of each, in ms, and our ratios.
# Needs libjpeg-turbo-progs (djpeg, cjpeg) and coreutils.
set -euo pipefail

build=${1:-build}
runs=${2:-7}
bin="$build/bench_files"
[ -x "$bin" ] || { echo "No $bin: build with -DCT_BUILD_BENCH=ON first" >&2; exit 1; }
command -v djpeg >/dev/null || { echo "djpeg is missing: apt-get install libjpeg-turbo-progs" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" --make-photo "$work/photo.jpg"

# Milliseconds a command takes (a whole process: start-up included, which
# for these small tools is well under a millisecond).
elapsed() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000" | bc
}
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

head -c 150000 /dev/urandom | od -An -v -tu1 -w3 | awk 'BEGIN { print "P3 150 100 255" } NR <= 15000' >"$work/thumb.ppm"
: >"$work/read.ours"; : >"$work/read.djpeg"
: >"$work/new.ours"; : >"$work/new.cp"; : >"$work/new.cpsync"
: >"$work/replace.ours"; : >"$work/replace.cp"; : >"$work/replace.cpsync"
: >"$work/thumb.ours"; : >"$work/thumb.cjpeg"
for _ in $(seq "$runs"); do
  elapsed djpeg -outfile /dev/null "$work/photo.jpg" >>"$work/read.djpeg"
  "$bin" --read "$work/photo.jpg" 2 | tail -1 >>"$work/read.ours"  # the second read: a warm process

  rm -f "$work/out.tif" "$work/copy.tif" "$work/synced.tif"
  "$bin" --write-tiff "$work/photo.jpg" "$work/out.tif" 2 >"$work/times"
  head -1 "$work/times" >>"$work/new.ours"
  tail -1 "$work/times" >>"$work/replace.ours"
  elapsed cp "$work/out.tif" "$work/copy.tif" >>"$work/new.cp"
  elapsed cp "$work/out.tif" "$work/copy.tif" >>"$work/replace.cp"
  elapsed dd if="$work/out.tif" of="$work/synced.tif" bs=8M conv=fdatasync status=none >>"$work/new.cpsync"
  elapsed dd if="$work/out.tif" of="$work/synced.tif" bs=8M conv=fdatasync status=none >>"$work/replace.cpsync"

  "$bin" --write-thumbnail "$work/ours_thumbnail.jpg" 3 | tail -1 >>"$work/thumb.ours"
  elapsed cjpeg -quality 3 -baseline -outfile "$work/cjpeg_thumbnail.jpg" "$work/thumb.ppm" >>"$work/thumb.cjpeg"
done

m() { median <"$work/$1"; }
ratio() { echo "scale=2; $1 / $2" | bc; }
size=$(stat -c %s "$work/out.tif")
printf 'Read a 6000 x 4000 JPEG (%s bytes), median of %s:\n' "$(stat -c %s "$work/photo.jpg")" "$runs"
printf '  ours %8.1f ms   djpeg %8.1f ms   ratio %s (target <= 1.15)\n' "$(m read.ours)" "$(m read.djpeg)" \
  "$(ratio "$(m read.ours)" "$(m read.djpeg)")"
printf 'Write it as uncompressed TIFF (%s bytes):\n' "$size"
for case in new replace; do
  printf '  %-7s ours %8.1f ms   cp %8.1f ms (ratio %s, target <= 1.5)   cp+fdatasync %8.1f ms (ratio %s)\n' \
    "$case" "$(m $case.ours)" "$(m $case.cp)" "$(ratio "$(m $case.ours)" "$(m $case.cp)")" \
    "$(m $case.cpsync)" "$(ratio "$(m $case.ours)" "$(m $case.cpsync)")"
done
printf 'Write a 150 x 100 JPEG at quality 3:\n'
printf '  ours %8.3f ms   cjpeg (whole process) %8.3f ms\n' "$(m thumb.ours)" "$(m thumb.cjpeg)"
