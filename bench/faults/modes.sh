#!/bin/bash
# Output modes under the file-creation masks 022 and 077: the batch mode
# writes 500 pictures (1000 files) with 12 workers, and every file must have
# the mode 0666 less the mask. Prints the counts; fails on any other mode.
#   bench/faults/modes.sh build/create-thumbnail
set -u
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
convert -size 16x12 gradient:red-blue "$work/p.png"
for i in $(seq -w 1 500); do cp "$work/p.png" "$work/in/p$i.png"; done
status=0
for mask in 022 077; do
  for run in 1 2 3; do
    rm -rf "$work/out"; mkdir "$work/out"
    (umask $mask; "$program" --create-and-save --jobs 12 -q --output "$work/out" "$work/in") || status=1
    want=$(printf '%o' $((0666 & ~0$mask)))
    total=$(find "$work/out" -type f | wc -l)
    other=$(find "$work/out" -type f ! -perm "$want" | wc -l)
    echo "umask $mask, run $run: $total files, $other of another mode than $want"
    [ "$total" -eq 1000 ] && [ "$other" -eq 0 ] || status=1
  done
done
exit $status
