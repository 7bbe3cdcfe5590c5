#!/usr/bin/env bash
# Our rfLanczos3 resample against Pillow's and libvips' Lanczos-3 on the same
# picture, in one run, so that the machine's drift cancels out in the ratios.
#
#   bench/compare-resample.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR holds bench_thumbnail (default: build). The picture is the
# benchmark's 6000 x 4000 photo-like picture, saved as PNG (lossless); every
# contender shrinks it to 150 x 100 RUNS times (default 7). Printed: the median
# time of each, our ratio to each, and the PSNR of our thumbnail against
# Pillow's. Needs python3-pil, python3-numpy and libvips-tools (Debian).
set -euo pipefail

build=${1:-build}
runs=${2:-7}
bin="$build/bench_thumbnail"
python=/usr/bin/python3  # Debian's, which has python3-pil and python3-numpy
[ -x "$bin" ] || { echo "No $bin: build with -DCT_BUILD_BENCH=ON first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin" --write-photo "$work/photo.png"
vips copy "$work/photo.png" "$work/photo.v"  # libvips' own format: loading it costs next to nothing

# Ours, in memory, one thread and all threads.
"$bin" --resample "$work/photo.png" "$work/ours.png" 150 100 "$runs" 1 | awk '{print $2}' >"$work/ours1.txt"
"$bin" --resample "$work/photo.png" "$work/oursN.png" 150 100 "$runs" 0 | awk '{print $2}' >"$work/oursN.txt"

# Pillow, in memory (its resampler is single-threaded).
"$python" - "$work" "$runs" <<'PY' >"$work/pillow.txt"
import sys, time
from PIL import Image
work, runs = sys.argv[1], int(sys.argv[2])
im = Image.open(work + "/photo.png").convert("RGB")
im.load()
for _ in range(runs):
    t = time.perf_counter()
    out = im.resize((150, 100), Image.LANCZOS)
    print((time.perf_counter() - t) * 1000)
out.save(work + "/pillow.png")
PY

# libvips from the command line: includes starting the process, so it is
# measured once more with a copy of the output-sized picture to show that cost.
vipstime() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) / 1e6 }'
}
for _ in $(seq "$runs"); do
  VIPS_CONCURRENCY=1 vipstime vips resize "$work/photo.v" "$work/vips1.v" 0.025 --kernel lanczos3 >>"$work/vips1.txt"
  vipstime vips resize "$work/photo.v" "$work/vipsN.v" 0.025 --kernel lanczos3 >>"$work/vipsN.txt"
  vipstime vips copy "$work/vips1.v" "$work/start.v" >>"$work/vipsstart.txt"
done

"$python" - "$work" <<'PY'
import sys, statistics
import numpy as np
from PIL import Image
w = sys.argv[1]
def med(name):
    return statistics.median(float(l) for l in open(f"{w}/{name}.txt") if l.strip())
t = {k: med(k) for k in ["ours1", "oursN", "pillow", "vips1", "vipsN", "vipsstart"]}
print("median times (ms) for 6000x4000 -> 150x100, Lanczos-3:")
print(f"  ours, 1 thread      {t['ours1']:8.1f}")
print(f"  ours, all threads   {t['oursN']:8.1f}")
print(f"  Pillow              {t['pillow']:8.1f}")
print(f"  vips, 1 thread      {t['vips1']:8.1f}   (command line, process start included)")
print(f"  vips, all threads   {t['vipsN']:8.1f}   (command line, process start included)")
print(f"  vips start-up alone {t['vipsstart']:8.1f}   (vips copy of a 150x100 picture)")
print("ratios (their time / ours; above 1 means we are faster):")
print(f"  Pillow / ours 1 thread        {t['pillow'] / t['ours1']:6.2f}")
print(f"  Pillow / ours all threads     {t['pillow'] / t['oursN']:6.2f}")
print(f"  vips 1 thread / ours 1 thread {t['vips1'] / t['ours1']:6.2f}")
print(f"  vips all / ours all threads   {t['vipsN'] / t['oursN']:6.2f}")
a = np.asarray(Image.open(f"{w}/ours.png").convert("RGB"), dtype=np.float64)
b = np.asarray(Image.open(f"{w}/pillow.png").convert("RGB"), dtype=np.float64)
mse = np.mean((a - b) ** 2)
psnr = float("inf") if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)
same = np.array_equal(np.asarray(Image.open(f"{w}/ours.png")), np.asarray(Image.open(f"{w}/oursN.png")))
print(f"PSNR ours vs Pillow: {psnr:.2f} dB (max difference {int(np.max(np.abs(a - b)))})")
print(f"ours 1 thread == ours all threads: {same}")
PY
