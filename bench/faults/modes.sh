#!/bin/bash
# Output modes under the file-creation masks 022 and 077: the batch mode, and
# the window's Create & Save (bench_window_open, beside the program), each
# write 500 pictures (1000 files) with 12 workers, and every file must have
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
window=$(dirname "$program")/bench_window_open
[ -x "$window" ] || { echo "modes: $window is not built" >&2; exit 1; }

write() {  # PATH MASK: the 500 pictures written by that path into $work/out
  rm -rf "$work/out" "$work/home"
  if [ "$1" = batch ]; then
    mkdir "$work/out"
    (umask "$2"; "$program" --create-and-save --jobs 12 -q --output "$work/out" "$work/in")
  else  # the window writes to the desktop
    mkdir -p "$work/home/Desktop" && ln -s "$work/home/Desktop" "$work/out"
    (umask "$2"; export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
      QT_QPA_PLATFORM=offscreen taskset -c 0-11 "$window" --then-create-and-save "$work"/in/*.png >/dev/null)
  fi
}

for path in batch window; do
  for mask in 022 077; do
    for run in 1 2 3; do
      write $path $mask || status=1
      want=$(printf '%o' $((0666 & ~0$mask)))
      total=$(find -L "$work/out" -type f | wc -l)
      other=$(find -L "$work/out" -type f ! -perm "$want" | wc -l)
      echo "$path, umask $mask, run $run: $total files, $other of another mode than $want"
      [ "$total" -eq 1000 ] && [ "$other" -eq 0 ] || status=1
    done
  done
done
exit $status
