#!/bin/bash
# Peak memory (maximum resident set size, /usr/bin/time -v) of the batch mode
# and of the window (bench_window_open, Open then Create & Save) on small files
# that hold huge pictures, with the default budget and with 300M, against the
# bar of the budget plus 1.5 GiB.
#   bench/compare-memory.sh BUILD_FOLDER [PICTURE_FOLDER]
# Each line also gives the run's wall time.
# The pictures are made by bench/make-big-pictures.py when the folder lacks them.
set -eu
build=${1:?usage: compare-memory.sh BUILD_FOLDER [PICTURE_FOLDER]}
pictures=${2:-/tmp/ct-big-pictures}
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$pictures/big-rgba16.tif" ] || "$here/make-big-pictures.py" "$pictures" >/dev/null
cp -f "$pictures/pages.tif" "$pictures/pages-2.tif"
cp -f "$pictures/pages.tif" "$pictures/pages-3.tif"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=offscreen

default_budget_mib() {  # the smaller of 2 GiB and a quarter of the memory
  local quarter=$(($(awk '/MemTotal/ {print $2}' /proc/meminfo) / 4096))
  echo $((quarter < 2048 ? quarter : 2048))
}

peak_mib() {  # COMMAND...: its peak RSS in MiB, its wall time in seconds and its exit status, after slashes
  local log=$out/time.log status=0
  /usr/bin/time -v "$@" >"$out/stdout.log" 2>"$log" || status=$?
  local seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; printf "%.1f", s}' "$log")
  echo "$(($(awk -F': ' '/Maximum resident set size/ {print $2}' "$log") / 1024))/$seconds/$status"
}

printf '%-34s %-8s %-8s %10s %10s %8s %s\n' case budget path peak_MiB bar_MiB seconds verdict
fails=0
# MEMORY_CASES="big.png;big-rgba16.tif" measures only those cases.
IFS=';' read -r -a cases <<<"${MEMORY_CASES:-pages.tif;pages.pdf;pages.tif pages-2.tif pages-3.tif;big.png;big-rgba16.png;big-rgba16.tif}"
for case in "${cases[@]}"; do
  for budget in default 300M; do
    if [ $budget = default ]; then budget_mib=$(default_budget_mib) option=(); else budget_mib=300 option=(--memory-budget 300M); fi
    bar=$((budget_mib + 1536))
    files=()
    for f in $case; do files+=("$pictures/$f"); done
    for path in batch window; do
      rm -rf "${out:?}/written" && mkdir -p "$out/written"
      if [ $path = batch ]; then
        result=$(peak_mib "$build/create-thumbnail" --create-and-save "${option[@]}" --output "$out/written" "${files[@]}")
      else
        mkdir -p "$out/home/Desktop"
        result=$(export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_CACHE_HOME="$out/home/.cache"
          if [ $budget = default ]; then unset CT_MEMORY_BUDGET; else export CT_MEMORY_BUDGET=$budget; fi
          peak_mib "$build/bench_window_open" --then-create-and-save "${files[@]}")
        rm -rf "${out:?}/home"
      fi
      IFS=/ read -r peak seconds status <<<"$result"
      verdict=ok
      [ "$peak" -le "$bar" ] || { verdict=OVER; fails=$((fails + 1)); }
      printf '%-34s %-8s %-8s %10s %10s %8s %s (exit %s)\n' "$case" "$budget" $path "$peak" $bar "$seconds" $verdict "$status"
    done
  done
done
echo "memory: $fails case(s) over the bar"
