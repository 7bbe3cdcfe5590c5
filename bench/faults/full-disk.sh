#!/bin/bash
# Writes into a small, nearly full file system at many fill levels and checks
# that no damaged file remains under a final name, that an earlier good
# output is never replaced by a failed one, and that every output not written
# is named on standard error. Needs root (it mounts a tmpfs).
#   bench/faults/full-disk.sh build/create-thumbnail [RUNS]
set -u
program=$(realpath "$1")
runs=${2:-20}
work=$(mktemp -d)
trap 'umount "$work/small" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/in" "$work/in2" "$work/small"
convert -size 128x128 plasma:fractal -quality 92 "$work/p.jpg"
convert -size 128x128 gradient:red-blue -quality 92 "$work/q.jpg"
for i in $(seq -w 1 30); do cp "$work/p.jpg" "$work/in/p$i.jpg"; cp "$work/q.jpg" "$work/in2/p$i.jpg"; done

# A file is complete when its own format's tools read it without complaint.
complete() {
  case "$1" in
    *.tif) tiffinfo -D "$1" >/dev/null 2>&1 && tiff2rgba "$1" "$work/check.tif" >/dev/null 2>&1 ;;
    *.jpg) djpeg -outfile /dev/null "$1" 2>&1 | grep -q . && return 1; djpeg -outfile /dev/null "$1" ;;
  esac
}

damaged=0 unnamed=0 named=0 replaced=0 kept=0 leftover=0
for run in $(seq 1 "$runs"); do
  mount -t tmpfs -o size=20M tmpfs "$work/small" || { echo "cannot mount a tmpfs (not root?)"; exit 2; }
  # An earlier good run's outputs first, then the disk filled to a level of
  # this run's own, and a second run of other pictures under the same names.
  "$program" --create-and-save --output "$work/small" "$work"/in/p*.jpg 2>/dev/null
  declare -A before=()
  for f in "$work"/small/p*; do before[$f]=$(md5sum < "$f"); done
  avail=$(df -B1 --output=avail "$work/small" | tail -1)
  free=$(( (run * run * 4099) % 1600000 + 1000 ))
  fallocate -l $((avail - free)) "$work/small/fill"
  "$program" --create-and-save --output "$work/small" "$work"/in2/p*.jpg 2>"$work/errors"
  for i in $(seq -w 1 30); do
    for f in "$work/small/p$i.tif" "$work/small/p${i}_thumbnail.jpg"; do
      if [ ! -e "$f" ]; then
        status=missing
      elif ! complete "$f"; then
        echo "run $run: DAMAGED $f ($(stat -c %s "$f") bytes)"; damaged=$((damaged + 1)); status=damaged
      elif [ "$(md5sum < "$f")" = "${before[$f]:-}" ]; then
        status=old; kept=$((kept + 1))
      else
        status=new; replaced=$((replaced + 1))
      fi
      if [ "$status" != new ]; then
        if grep -qF "\"$f\"" "$work/errors"; then named=$((named + 1)); else
          echo "run $run: NOT NAMED $f ($status)"; unnamed=$((unnamed + 1)); fi
      fi
    done
  done
  stray=$(find "$work/small" -name '.create-thumbnail-*' | wc -l)
  [ "$stray" -gt 0 ] && echo "run $run: $stray temporary files left"
  leftover=$((leftover + stray))
  echo "run $run: $free bytes free, $(grep -c . "$work/errors") error lines"
  umount "$work/small"
done
echo "runs: $runs; damaged files under a final name: $damaged; failures not named: $unnamed;" \
     "failures named: $named; outputs replaced by a new one: $replaced; earlier outputs kept: $kept;" \
     "temporary files left: $leftover"
[ "$damaged" -eq 0 ] && [ "$unnamed" -eq 0 ] && [ "$leftover" -eq 0 ] && [ "$named" -gt 0 ] && [ "$replaced" -gt 0 ]
