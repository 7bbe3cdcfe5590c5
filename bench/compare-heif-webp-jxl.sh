#!/bin/sh
# The full decode of one phone-sized picture (4032 x 3024) by each of the
# HEIF, WebP and JPEG XL readers against its library alone, side by side
# (bench_heif_webp_jxl). The pictures are made once, in CT_BENCH_DIR (default
# the temporary folder), from one photo-like scene with sensor-like noise
# (make-photo-corpus.py): HEIC (heif-enc -q 85), 10-bit AVIF (avifenc -d 10),
# WebP (cwebp -q 85), JPEG XL (cjxl -d 1) and a JPEG recompressed into JPEG XL.
#   bench/compare-heif-webp-jxl.sh BUILD_FOLDER [RUNS]
set -eu
build=${1:?usage: compare-heif-webp-jxl.sh BUILD_FOLDER [RUNS]}
runs=${2:-9}
here=$(cd "$(dirname "$0")" && pwd)
dir=${CT_BENCH_DIR:-${TMPDIR:-/tmp}}/heif-webp-jxl
mkdir -p "$dir"
if [ ! -f "$dir/photo.jpg" ]; then
  /usr/bin/python3 - "$here/make-photo-corpus.py" "$dir/scene" <<'PY'
import importlib.util
import sys

found = importlib.util.spec_from_file_location("corpus", sys.argv[1])
corpus = importlib.util.module_from_spec(found)
sys.modules["corpus"] = corpus  # the workers find its functions by name
found.loader.exec_module(corpus)
corpus.WIDTH, corpus.HEIGHT = 4032, 3024
sys.argv = [sys.argv[1], sys.argv[2], "1", "1"]
corpus.main()
PY
  mv "$dir/scene/photo0000.jpg" "$dir/photo.jpg"
  rm -rf "$dir/scene"
fi
[ -f "$dir/photo.png" ] || convert "$dir/photo.jpg" "$dir/photo.png"
[ -f "$dir/photo16.png" ] || convert "$dir/photo.jpg" -depth 16 "PNG48:$dir/photo16.png"
[ -f "$dir/photo.heic" ] || heif-enc -q 85 -o "$dir/photo.heic" "$dir/photo.png" >/dev/null
[ -f "$dir/photo-10bit.avif" ] || avifenc -d 10 -s 6 "$dir/photo16.png" "$dir/photo-10bit.avif" >/dev/null
[ -f "$dir/photo.webp" ] || cwebp -quiet -q 85 "$dir/photo.png" -o "$dir/photo.webp"
[ -f "$dir/photo.jxl" ] || cjxl --quiet -d 1 "$dir/photo.png" "$dir/photo.jxl"
[ -f "$dir/photo-jpeg.jxl" ] || cjxl --quiet --lossless_jpeg=1 "$dir/photo.jpg" "$dir/photo-jpeg.jxl"
"$build/bench_heif_webp_jxl" --runs "$runs" "$dir/photo.heic" "$dir/photo-10bit.avif" "$dir/photo.webp" \
  "$dir/photo.jxl" "$dir/photo-jpeg.jxl"
