#!/bin/sh
# Remakes the HD Photo samples with jxrlib's own tools (package
# libjxr-tools): ImageMagick's convert draws the sources, JxrEncApp encodes
# them, and JxrDecApp's decode of each sample is its reference (a TIFF).
#   tests/data/jxr/make-jxr-samples.sh
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 64x48 gradient:orange-navy -depth 8 "$work/rgb.ppm"
convert -size 64x48 gradient:white-black -depth 8 "$work/grey.pgm"
convert -size 64x48 gradient:red-blue -depth 16 "$work/rgb16.ppm"
convert -size 64x48 gradient:orange-navy \( -size 64x48 gradient:white-black \) -alpha off \
  -compose copy-opacity -composite -depth 8 -define tiff:alpha=unassociated "$work/rgba.tif"
convert -size 256x192 gradient:yellow-purple -depth 8 "$work/big.ppm"

JxrEncApp -i "$work/rgb.ppm" -o rgb-lossy.jxr -q 0.9 >/dev/null
JxrEncApp -i "$work/grey.pgm" -o grey.wdp >/dev/null
JxrEncApp -i "$work/rgb16.ppm" -o rgb16.hdp >/dev/null
JxrEncApp -i "$work/rgba.tif" -o rgba.jxr -a 2 >/dev/null
JxrEncApp -i "$work/big.ppm" -o preview.jxr -q 0.8 >/dev/null

for sample in rgb-lossy.jxr grey.wdp rgb16.hdp rgba.jxr; do
  JxrDecApp -i "$sample" -o "$sample.tif" >/dev/null
done
# The reduced resolution of a quarter (mipmap level 2).
JxrDecApp -i preview.jxr -o preview.jxr.quarter.tif -T 2 >/dev/null
# The lossy sample with its container's transformation set to a quarter turn
# clockwise (JxrEncApp writes none; jxrlib's decoder turns the picture).
python3 - <<'PY'
import struct
data = bytearray(open("rgb-lossy.jxr", "rb").read())
directory = struct.unpack_from("<I", data, 4)[0]
for i in range(struct.unpack_from("<H", data, directory)[0]):
    at = directory + 2 + 12 * i
    if struct.unpack_from("<H", data, at)[0] == 0xBC02:
        struct.pack_into("<I", data, at + 8, 4)
open("turned.jxr", "wb").write(data)
PY
