#!/usr/bin/env bash
# The batch job (every photo written as a full-size uncompressed TIFF plus a
# 150 x 116 thumbnail JPEG at quality 3) done by our batch mode and by the
# tools people use for it, side by side in one run and pinned to the same
# processors, on a corpus of camera-like 24-megapixel JPEGs; and the window's
# Open of the same files.
#
#   bench/compare-batch.sh [BUILD_DIR] [N...]        (default: build 20 100 300)
#
# Environment:
#   CT_BENCH_DIR  corpus and outputs (default /tmp/ct-batch-bench); the corpus
#                 is kept for later runs, the outputs are removed
#   CT_BENCH_OUT  the output folder (default CT_BENCH_DIR/out): put it on the
#                 disk the photos would really go to
#   CPUS          processors to pin every contender to (default 0-11)
#   RUNS          runs of each contender per N (default 1; the median counts)
#   WARMUP        0: no untimed floor job before each N's timed runs (default 1)
#   CONTENDERS    which to run (default "ours vips pillow gm floor window")
#   CT_BENCH_REAP set: delete the TIFFs as they are written whatever the disk holds
#   CT_PHOTO_SIZE WIDTHxHEIGHT of the photos (default 6000x4000)
#   CT_BENCH_CORPUS the corpus folder (default CT_BENCH_DIR/corpus[-SIZE])
#   DISTINCT      distinct photos made (default 300); beyond them the corpus is
#                 hard links to them, so that N = 10000 fits the disk
#   THUMB_PROCS   processes of vipsthumb (default 12)
#
# Contenders (WORKERS = the number of processors in CPUS):
#   ours    create-thumbnail --create-and-save --output OUT --files-from LIST
#   vips    per file, WORKERS at a time: vips copy IN OUT/NAME.tif, then
#           vips thumbnail IN OUT/NAME_thumbnail.jpg[Q=3] 150 --height 116
#   pillow  WORKERS processes: Image.open + load, save TIFF, thumbnail(LANCZOS), save JPEG q=3
#   gm      per file, WORKERS at a time: gm convert IN -compress None -write NAME.tif
#           -thumbnail 150x116 -quality 3 NAME_thumbnail.jpg
#   floor   djpeg of every file to /dev/null, WORKERS at a time, then cat of
#           TIFF-sized bytes into OUT for every file, WORKERS at a time
#   window  the window's Open of the files (bench_window_open, offscreen):
#           the Open, every strip thumbnail drawn (page by page), then
#           Create & Save
#   open    the window's Open alone, until every strip thumbnail is drawn
#   vipsthumb  the 150 px thumbnails alone (vipsthumbnail, 150 x 116, Q=3),
#           50 files a process, THUMB_PROCS processes at a time: the peer of
#           the window's Open
# Every job that writes ends with sync of its file system, so that each is
# timed until its files are on disk (Create & Save flushes its own).
#
# Printed per N: wall time, peak resident memory of the whole process tree
# (bench/run-measured.py), and every ratio to ours; for the window, the
# medians of its own clock: Open until every thumbnail is drawn (over
# vipsthumb) and Create & Save after it (over ours).
# When the outputs of one job would not fit on the disk (N = 1000: 72 GB of
# TIFFs), only ours and the window run, and the TIFFs are emptied as soon as
# they are complete: the run then measures memory and completion, not speed.
#
# Needs: libvips-tools, python3-pil, python3-numpy, graphicsmagick,
# libjpeg-turbo-progs, util-linux (taskset), all in scripts/packages-test.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

# --- one contender's job (the script runs itself for each, under the meter) ---
if [ "${1:-}" = "--job" ]; then
  name=$2 list=$3 out=$4 workers=$5 build=$6
  mapfile -t files <"$list"
  case $name in
    ours) XDG_CACHE_HOME="$8" "$build/create-thumbnail" --create-and-save --output "$out" --files-from "$list" ;;
    vipsthumb)
      VIPS_CONCURRENCY=1 xargs -a "$list" -d '\n' -n 50 -P "${THUMB_PROCS:-12}" \
        vipsthumbnail --size 150x116 -o "$out/%s_thumbnail.jpg[Q=3]" ;;
    vips)
      VIPS_CONCURRENCY=1 xargs -a "$list" -d '\n' -P "$workers" -I{} sh -c \
        'b=$(basename "$1"); b=${b%%.*}; vips copy "$1" "$2/$b.tif" && vips thumbnail "$1" "$2/${b}_thumbnail.jpg[Q=3]" 150 --height 116' \
        _ {} "$out" ;;
    pillow) "$python" "$here/pillow-batch.py" "$list" "$out" "$workers" ;;
    gm)
      OMP_NUM_THREADS=1 xargs -a "$list" -d '\n' -P "$workers" -I{} sh -c \
        'b=$(basename "$1"); b=${b%%.*}; gm convert "$1" -compress None -write "$2/$b.tif" -thumbnail 150x116 -quality 3 "$2/${b}_thumbnail.jpg"' \
        _ {} "$out" ;;
    floor)
      start=$(date +%s%N)
      xargs -a "$list" -d '\n' -P "$workers" -n 1 djpeg -outfile /dev/null
      decoded=$(date +%s%N)
      seq "${#files[@]}" | xargs -P "$workers" -I{} sh -c 'cat "$1" >"$2/floor$3.tif"' _ "$7" "$out" {}
      sync -f "$out"
      echo "floor: decode $(((decoded - start) / 1000000)) ms, write and sync $((($(date +%s%N) - decoded) / 1000000)) ms" ;;
    window) HOME="$out" XDG_CONFIG_HOME="$out/.config" XDG_CACHE_HOME="$8" "$build/bench_window_open" --then-create-and-save "${files[@]}" ;;
    open) HOME="$out" XDG_CONFIG_HOME="$out/.config" XDG_CACHE_HOME="$8" "$build/bench_window_open" "${files[@]}" ;;
  esac
  sync -f "$out"
  exit 0
fi

build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(20 100 300)
work=${CT_BENCH_DIR:-/tmp/ct-batch-bench}
out=${CT_BENCH_OUT:-$work/out}
cpus=${CPUS:-0-11}
runs=${RUNS:-1}
contenders=(${CONTENDERS:-ours vips pillow gm floor window vipsthumb})
size=${CT_PHOTO_SIZE:-6000x4000}
export CT_PHOTO_SIZE=$size
distinct=${DISTINCT:-300}
tiff_size=$((${size%x*} * ${size#*x} * 3 + 822))
cache="$work/cache"
workers=$(taskset -c "$cpus" nproc)

for tool in vips gm djpeg taskset; do
  command -v $tool >/dev/null || { echo "$tool is missing: install scripts/packages-test.txt" >&2; exit 1; }
done
"$python" -c 'import numpy, PIL' || { echo "python3-numpy and python3-pil are missing" >&2; exit 1; }
[ -x "$build/create-thumbnail" ] && [ -x "$build/bench_window_open" ] || { echo "build $build first" >&2; exit 1; }

max=0
for n in "${sizes[@]}"; do [ "$n" -gt "$max" ] && max=$n; done
corpus="$work/corpus"
[ "$size" = 6000x4000 ] || corpus="$work/corpus-$size"
corpus=${CT_BENCH_CORPUS:-$corpus}
made=$((max < distinct ? max : distinct))
echo "Making the corpus: $made photos of $size in $corpus (kept for later runs), $max names" >&2
"$python" "$here/make-photo-corpus.py" "$corpus" "$made" "$workers"
# Every name beyond the distinct photos is a hard link to one of them.
linked="$corpus/linked"
mkdir -p "$linked"
for ((i = 0; i < max; i++)); do
  name=$(printf '%s/photo%05d.jpg' "$linked" $i)
  [ -e "$name" ] || ln "$(printf '%s/photo%04d.jpg' "$corpus" $((i % made)))" "$name"
done
mkdir -p "$out"
tiff_bytes="$work/tiff-bytes-$size"
# The bytes of one full-size TIFF, for the floor.
[ -f "$tiff_bytes" ] || { vips copy "$corpus/photo0000.jpg" "$tiff_bytes.tif" && mv "$tiff_bytes.tif" "$tiff_bytes"; }

# The disk's busy time in ms (field 10 of its stat), or nothing where it is not found.
disk_stat=/sys/class/block/$(basename "$(findmnt -no SOURCE --target "$out" 2>/dev/null)")/stat
disk_busy_ms() { [ -r "$disk_stat" ] && awk '{ print $10 }' "$disk_stat"; }
# Waits (up to 2 minutes) until the disk has been idle for a second. Deleting
# the last job's files makes a disk mounted with online discard trim them
# after the deletion returns, which slowed whichever job came next by a third
# or more.
wait_disk_idle() {
  local before now idle=0
  before=$(disk_busy_ms) || return 0
  for _ in $(seq 240); do
    sleep 0.5
    now=$(disk_busy_ms)
    if [ "$now" = "$before" ]; then idle=$((idle + 1)); else idle=0; fi
    [ $idle -ge 2 ] && return 0
    before=$now
  done
}
clean_out() {
  find "$out" -mindepth 1 -delete
  sync -f "$out"
  wait_disk_idle
}
trap 'find "$out" -mindepth 1 -delete 2>/dev/null || true' EXIT

# Empties each complete TIFF (not the temporary files it is written through),
# which frees its disk space and leaves the name for the final flush. Many at
# once: the writer starts each file's write-back as it completes, so that
# emptying one waits for its pages to reach the disk, and one at a time falls
# behind a writer on twelve processors until the disk is full.
reap_tiffs() {
  while :; do
    find "$out" -name '*.tif' -size +0 -print0 | xargs -0 -r -P 32 -n 4 truncate -s 0 2>/dev/null || true
    sleep 0.5
  done
}

median() { sort -g | awk '{ a[NR] = $1 } END { printf "%.3f\n", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

for n in "${sizes[@]}"; do
  list="$work/list.$n"
  # (sed reads to the end: head would stop ls with SIGPIPE, fatal under pipefail)
  find "$linked" -name 'photo*.jpg' | sort | sed -n "1,${n}p" >"$list"
  corpus_bytes=$(xargs -a "$list" -d '\n' stat -c %s | awk '{ s += $1 } END { printf "%.0f", s }')
  need=$((n * tiff_size * 11 / 10))
  free=$(df --output=avail -B1 "$out" | tail -1)
  reaping=no
  chosen=("${contenders[@]}")
  if [ "$need" -gt "$free" ] || [ -n "${CT_BENCH_REAP:-}" ]; then
    reaping=yes
    chosen=()
    for c in "${contenders[@]}"; do [[ $c == ours || $c == window || $c == open || $c == vipsthumb ]] && chosen+=("$c"); done
  fi
  declare -A wall=() peak=() note=() wrote=() spool=() drawnT=() savedT=()
  # The first job of a run paid a third or more of its time in one run after
  # another, whichever contender it was (the disk and the page cache settling
  # after the last run): an untimed floor job goes first.
  if [ "${WARMUP:-1}" = 1 ] && [ $reaping = no ]; then
    clean_out
    taskset -c "$cpus" bash "$0" --job floor "$list" "$out" "$workers" "$build" "$tiff_bytes" "$cache" >/dev/null 2>&1 || true
  fi
  for run in $(seq "$runs"); do
    for c in "${chosen[@]}"; do
      clean_out
      rm -rf "$cache" && mkdir -p "$cache"
      [[ $c == window || $c == open ]] && mkdir -p "$out/Desktop"
      reaper=
      if [ $reaping = yes ]; then reap_tiffs & reaper=$!; fi
      log="$work/log.$c.$n"
      result=$(CT_MEASURE_FOLDER="$cache" "$here/run-measured.py" "$cpus" bash "$0" --job "$c" "$list" "$out" "$workers" "$build" "$tiff_bytes" "$cache" 2>"$log")
      [ -n "$reaper" ] && kill "$reaper" 2>/dev/null && wait "$reaper" 2>/dev/null || true
      read -r seconds bytes status written_bytes spool_bytes <<<"$result"
      written=$(find "$out" -type f \( -name '*.tif' -o -name '*.jpg' \) | wc -l)
      wall[$c]+="$seconds "
      peak[$c]+="$bytes "
      wrote[$c]+="$written_bytes "
      spool[$c]+="$spool_bytes "
      note[$c]="exit $status, $written files left"
      if [[ $c == window || $c == open ]]; then
        note[$c]+=", $(grep -o 'open .*' "$log" | tail -1)"
        # The window's own clock: Open until every strip thumbnail is drawn, and its Create & Save.
        d=$(grep -o 'every thumbnail drawn [0-9.]* s' "$log" | tail -1 | awk '{ print $4 }')
        [ -n "$d" ] || { echo "no Open time in $log" >&2; exit 1; }
        drawnT[$c]+="$d "
        savedT[$c]+="$(grep -o 'create and save [0-9.]* s' "$log" | tail -1 | awk '{ print $4 }') "
      fi
      [ $c = floor ] && note[$c]+=", $(grep -o 'decode .*' "$log" | tail -1)"
      echo "N=$n run $run $c: $seconds s, $((bytes / 1048576)) MiB, wrote $((written_bytes / 1048576)) MiB, spool $((spool_bytes / 1048576)) MiB, ${note[$c]}" >&2
    done
  done

  printf '\nN = %d photos of %s (%d MB of JPEG, %d distinct), pinned to processors %s (%d), median of %d run(s)%s\n' "$n" "$size" \
    $((corpus_bytes / 1000000)) "$made" "$cpus" "$workers" "$runs" \
    "$([ $reaping = yes ] && echo '; TIFFs emptied as written (disk too small): memory and completion only')"
  printf '  %-9s %9s %9s %10s %11s %10s %12s   %s\n' contender "wall s" "ms/photo" "peak MiB" "wrote MiB" "spool MiB" "time / ours" ""
  ours_wall=$(echo ${wall[ours]:-0} | tr ' ' '\n' | median)
  for c in "${chosen[@]}"; do
    w=$(echo ${wall[$c]} | tr ' ' '\n' | median)
    p=$(echo ${peak[$c]} | tr ' ' '\n' | median)
    ratio=$(awk -v a="$w" -v b="$ours_wall" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
    wr=$(echo ${wrote[$c]} | tr ' ' '\n' | median)
    sp=$(echo ${spool[$c]} | tr ' ' '\n' | median)
    printf '  %-9s %9.2f %9.1f %10d %11d %10d %12s   %s\n' "$c" "$w" "$(awk -v w="$w" -v n="$n" 'BEGIN { print w * 1000 / n }')" \
      $((${p%.*} / 1048576)) $((${wr%.*} / 1048576)) $((${sp%.*} / 1048576)) "$ratio" "${note[$c]}"
  done
  for c in window open; do
    [ -n "${wall[$c]:-}" ] || continue
    drawn=$(echo ${drawnT[$c]} | tr ' ' '\n' | median)
    awk -v o="$drawn" -v n="$n" -v c="$c" -v all="${drawnT[$c]}" \
      'BEGIN { printf "  %s: Open until every thumbnail drawn %.2f s (%.1f ms/photo; runs: %s)\n", c, o, o * 1000 / n, all }'
    if [ -n "${wall[vipsthumb]:-}" ]; then
      t=$(echo ${wall[vipsthumb]} | tr ' ' '\n' | median)
      awk -v o="$drawn" -v t="$t" 'BEGIN { printf "    / vipsthumb: %.2f (bar: <= 1.0)\n", o / t }'
    fi
    if [ $c = window ]; then
      saved=$(echo ${savedT[$c]} | tr ' ' '\n' | median)
      awk -v s="$saved" -v all="${savedT[$c]}" 'BEGIN { printf "  window: Create & Save after the Open %.2f s (runs: %s)\n", s, all }'
      [ -n "${wall[ours]:-}" ] && awk -v s="$saved" -v o="$ours_wall" \
        'BEGIN { printf "    / ours (the batch mode'"'"'s whole job): %.2f (bar: <= 1.15)\n", s / o }'
    fi
  done
  if [[ -n ${wall[floor]:-} && -n ${wall[ours]:-} ]]; then
    fastest=
    for c in vips pillow gm; do
      [ -n "${wall[$c]:-}" ] || continue
      w=$(echo ${wall[$c]} | tr ' ' '\n' | median)
      if [ -z "$fastest" ] || awk -v a="$w" -v b="${fastest#* }" 'BEGIN { exit !(a < b) }'; then fastest="$c $w"; fi
    done
    floor_wall=$(echo ${wall[floor]} | tr ' ' '\n' | median)
    awk -v o="$ours_wall" -v f="$floor_wall" 'BEGIN { printf "  ours / floor: %.2f (bar: <= 1.15)\n", o / f }'
    [ -n "$fastest" ] && awk -v o="$ours_wall" -v p="${fastest#* }" -v name="${fastest% *}" \
      'BEGIN { printf "  fastest peer (%s) / ours: %.2f (bar: >= 1.3)\n", name, p / o }'
  fi
  unset wall peak note wrote spool drawnT savedT
done
