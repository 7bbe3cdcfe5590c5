#!/bin/sh
# Remakes the DICOM samples and their reference decodes with DCMTK's own
# tools (package dcmtk): dump2dcm writes the uncompressed files from text
# dumps, dcmcjpeg, dcmcjpls and dcmcrle compress them, img2dcm wraps a JPEG
# written by ImageMagick, and dcmj2pnm decodes every sample.
#   tests/data/dicom/make-dicom-samples.sh
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A text dump of an uncompressed file: ATTRIBUTES then the pixel words.
dump() {  # NAME PHOTOMETRIC ROWS COLUMNS FRAMES BITS STORED WINDOW PIXELS-SCRIPT
  python3 - "$@" >"$work/$1.dump" <<'PY'
import sys
name, photometric, rows, columns, frames, bits, stored, window, pixels = sys.argv[1:]
rows, columns, frames, bits, stored = int(rows), int(columns), int(frames), int(bits), int(stored)
top = (1 << stored) - 1
values = []
for f in range(frames):
    for y in range(rows):
        for x in range(columns):
            values.append(min(top, max(0, int(eval(pixels)))))
print("(0002,0010) UI =LittleEndianExplicit")
print("(0008,0016) UI =SecondaryCaptureImageStorage")
print("(0008,0018) UI [1.2.826.0.1.3680043.9.7.1.%d]" % abs(hash(name) % 100000))
print("(0008,0060) CS [OT]")
print("(0010,0010) PN [Sample^%s]" % name)
print("(0020,000d) UI [1.2.826.0.1.3680043.9.7.2]")
print("(0020,000e) UI [1.2.826.0.1.3680043.9.7.3]")
print("(0028,0002) US 1")
print("(0028,0004) CS [%s]" % photometric)
if frames > 1:
    print("(0028,0008) IS [%d]" % frames)
print("(0028,0010) US %d" % rows)
print("(0028,0011) US %d" % columns)
print("(0028,0100) US %d" % bits)
print("(0028,0101) US %d" % stored)
print("(0028,0102) US %d" % (stored - 1))
print("(0028,0103) US 0")
if window != "-":
    center, width = window.split("/")
    print("(0028,1050) DS [%s]" % center)
    print("(0028,1051) DS [%s]" % width)
if bits == 16:
    print("(7fe0,0010) OW " + "\\".join("%04x" % v for v in values))
else:
    if len(values) % 2:
        values.append(0)
    print("(7fe0,0010) OB " + "\\".join("%02x" % v for v in values))
PY
  dump2dcm +l 10000000 --write-xfer-little "$work/$1.dump" "$1.dcm"
}

# 12 bits stored in 16, a gradient with a bright corner, a window over its middle.
grey='200 + 2400 * x / (columns - 1) + 1400 * y / (rows - 1) + (1500 if x < 8 and y < 8 else 0)'
dump grey16-window MONOCHROME2 48 64 1 16 12 1500/1000 "$grey"
dump grey16-mono1 MONOCHROME1 48 64 1 16 12 1800/1200 "$grey"
dcmcjpls "grey16-window.dcm" "grey16-window-jpegls.dcm"
dcmcjpeg --encode-lossless-sv1 "grey16-window.dcm" "grey16-window-jpeg-lossless.dcm"
dcmcrle "grey16-window.dcm" "grey16-window-rle.dcm"
# Five 8-bit frames, each brighter than the one before, run-length coded.
dump frames8 MONOCHROME2 24 32 5 8 8 - '40 * f + 4 * x + y'
dcmcrle frames8.dcm frames8-rle.dcm
rm frames8.dcm
# A colour photo's JPEG, wrapped as it is (baseline, YCbCr 4:2:2).
convert -size 64x48 gradient:orange-navy -quality 92 -sampling-factor 2x1 "$work/photo.jpg"
img2dcm "$work/photo.jpg" rgb-jpeg.dcm

for sample in grey16-window grey16-mono1; do
  dcmj2pnm --write-16-bit-pnm --no-windowing "$sample.dcm" "$sample.pgm"
  dcmj2pnm --use-window 1 "$sample.dcm" "$sample.voi.pgm"
done
for frame in 1 2 3 4 5; do dcmj2pnm --frame "$frame" frames8-rle.dcm "frames8-rle.$frame.pgm"; done
dcmj2pnm rgb-jpeg.dcm rgb-jpeg.ppm
