#!/bin/sh
# Remakes the DICOM samples and their reference decodes with DCMTK's own
# tools (package dcmtk): dump2dcm writes the uncompressed files from text
# dumps, dcmcjpeg, dcmcjpls and dcmcrle compress them, img2dcm wraps a JPEG
# written by ImageMagick, and dcmj2pnm decodes every sample. The JPEG 2000
# samples are GDCM's (gdcmconv, libgdcm-tools), decoded for reference by
# gdcmconv --raw and then dcmj2pnm; the High-Throughput JPEG 2000 one is a
# code stream of OpenJPH's ojph_compress (openjph-tools) put into a copy of
# a sample by pydicom (python3-pydicom), checked against ojph_expand.
#   tests/data/dicom/make-dicom-samples.sh
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A text dump of an uncompressed file: ATTRIBUTES then the pixel words.
dump() {  # NAME PHOTOMETRIC ROWS COLUMNS FRAMES BITS STORED WINDOW PIXELS-SCRIPT [SIGNED]
  python3 - "$@" >"$work/$1.dump" <<'PY'
import sys
name, photometric, rows, columns, frames, bits, stored, window, pixels = sys.argv[1:10]
signed = len(sys.argv) > 10 and sys.argv[10] == "signed"
rows, columns, frames, bits, stored = int(rows), int(columns), int(frames), int(bits), int(stored)
low, top = (-(1 << (stored - 1)), (1 << (stored - 1)) - 1) if signed else (0, (1 << stored) - 1)
values = []
for f in range(frames):
    for y in range(rows):
        for x in range(columns):
            values.append(min(top, max(low, int(eval(pixels)))) & ((1 << bits) - 1))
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
print("(0028,0103) US %d" % (1 if signed else 0))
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
# The lossy JPEG processes and JPEG-LS near-lossless, each its own reference.
dcmcjpeg --encode-extended "grey16-window.dcm" "grey12-jpeg-extended.dcm"
dcmcjpeg --encode-spectral "grey16-window.dcm" "grey12-jpeg-bands.dcm"
dcmcjpeg --encode-progressive "grey16-window.dcm" "grey12-jpeg-progressive.dcm"
dcmcjpeg --encode-lossless "grey16-window.dcm" "grey16-window-jpeg-lossless-sv6.dcm"
dcmcjpls --encode-nearlossless "grey16-window.dcm" "grey12-jpegls-near.dcm"
# Five 8-bit frames, each brighter than the one before, run-length coded.
dump frames8 MONOCHROME2 24 32 5 8 8 - '40 * f + 4 * x + y'
dcmcrle frames8.dcm frames8-rle.dcm
# A colour photo's JPEG, wrapped as it is (baseline, YCbCr 4:2:2).
convert -size 64x48 gradient:orange-navy -quality 92 -sampling-factor 2x1 "$work/photo.jpg"
img2dcm "$work/photo.jpg" rgb-jpeg.dcm
# The same picture as uncompressed RGB (img2dcm of a BMP), compressed by dcmcjpeg as baseline.
convert "$work/photo.jpg" BMP3:"$work/photo.bmp"
img2dcm -i BMP "$work/photo.bmp" "$work/rgb.dcm"
dcmcjpeg --encode-baseline "$work/rgb.dcm" rgb-jpeg-baseline.dcm
# A CT-like slice: signed 16-bit values around -1000 to 1500, window 40 / 400.
dump ct-signed MONOCHROME2 48 64 1 16 16 40/400 '-1000 + 40 * x + 10 * y + (900 if 20 < x < 40 and 16 < y < 32 else 0)' signed

# JPEG 2000 (GDCM): lossless grey, a signed slice, RGB lossy through the
# irreversible colour transform, YBR_FULL data coded without one, and frames.
gdcmconv --j2k grey16-window.dcm grey16-window-j2k.dcm
gdcmconv --j2k ct-signed.dcm ct-signed-j2k.dcm
gdcmconv --j2k --lossy --irreversible -q 30 "$work/rgb.dcm" rgb-j2k-lossy.dcm >/dev/null
gdcmconv --raw rgb-jpeg.dcm "$work/ybr.dcm"
gdcmconv --j2k "$work/ybr.dcm" ybr-j2k.dcm
gdcmconv --j2k frames8.dcm frames8-j2k.dcm
# The same frames in two fragments each, without an offset table: the frames are found by their code streams' ends.
/usr/bin/python3 - frames8-j2k.dcm frames8-j2k-fragments.dcm <<'PY'
import sys, pydicom
from pydicom.encaps import encapsulate, generate_pixel_data_frame
ds = pydicom.dcmread(sys.argv[1])
frames = list(generate_pixel_data_frame(ds.PixelData, int(ds.NumberOfFrames)))
ds.PixelData = encapsulate(frames, fragments_per_frame=2, has_bot=False)
ds.save_as(sys.argv[2], write_like_original=False)
PY
# High-Throughput JPEG 2000, lossless (1.2.840.10008.1.2.4.201): OpenJPH's code stream of the grey sample.
/usr/bin/python3 - grey16-window.dcm grey16-window-htj2k.dcm "$work" <<'PY'
import subprocess, sys, pydicom
from pydicom.encaps import encapsulate
source, target, work = sys.argv[1:]
uid = "1.2.840.10008.1.2.4.201"  # newer than pydicom 2.3's list of transfer syntaxes
pydicom.uid.UID_dictionary[uid] = ("High-Throughput JPEG 2000 (Lossless Only)", "Transfer Syntax", "", "", "HTJ2KLossless")
ds = pydicom.dcmread(source)
pixels = ds.pixel_array
with open(work + "/grey.pgm", "wb") as f:
    f.write(b"P5\n%d %d\n%d\n" % (ds.Columns, ds.Rows, (1 << ds.BitsStored) - 1) + pixels.astype(">u2").tobytes())
subprocess.run(["ojph_compress", "-i", work + "/grey.pgm", "-o", work + "/grey.j2c", "-reversible", "true"],
               check=True, stdout=subprocess.DEVNULL)
subprocess.run(["ojph_expand", "-i", work + "/grey.j2c", "-o", work + "/expanded.pgm"], check=True, stdout=subprocess.DEVNULL)
if open(work + "/expanded.pgm", "rb").read().split(b"\n", 3)[3] != pixels.astype(">u2").tobytes():
    sys.exit("ojph_expand does not give the source back")
ds.PixelData = encapsulate([open(work + "/grey.j2c", "rb").read()])
ds["PixelData"].VR = "OB"
ds.file_meta.TransferSyntaxUID = uid
ds.save_as(target, write_like_original=False)
PY

for sample in grey16-window grey16-mono1; do
  dcmj2pnm --write-16-bit-pnm --no-windowing "$sample.dcm" "$sample.pgm"
  dcmj2pnm --use-window 1 "$sample.dcm" "$sample.voi.pgm"
done
for sample in grey12-jpeg-extended grey12-jpeg-bands grey12-jpeg-progressive; do
  dcmj2pnm --write-16-bit-pnm --no-windowing "$sample.dcm" "$sample.pgm"
done
dcml2pnm --write-16-bit-pnm --no-windowing grey12-jpegls-near.dcm grey12-jpegls-near.pgm  # dcmj2pnm reads no JPEG-LS
for frame in 1 2 3 4 5; do dcmj2pnm --frame "$frame" frames8-rle.dcm "frames8-rle.$frame.pgm"; done
dcmj2pnm rgb-jpeg.dcm rgb-jpeg.ppm
dcmj2pnm rgb-jpeg-baseline.dcm rgb-jpeg-baseline.ppm

# JPEG 2000 references: GDCM's decompression, rendered by dcmj2pnm where
# the file is lossy; a lossless one must give its source's values back
# (GDCM's output claims 16 bits stored, which dcmj2pnm would scale as such).
raw() { gdcmconv --raw "$1" "$2"; }
same_values() {  # DICOM DICOM
  /usr/bin/python3 -c 'import sys, pydicom, numpy
a, b = (pydicom.dcmread(f).pixel_array for f in sys.argv[1:])
sys.exit(0 if a.shape == b.shape and numpy.array_equal(a, b) else sys.argv[1] + " and " + sys.argv[2] + " differ")' "$1" "$2"
}
dcmj2pnm --write-16-bit-pnm --no-windowing ct-signed.dcm ct-signed.pgm
dcmj2pnm --use-window 1 ct-signed.dcm ct-signed.voi.pgm
for pair in grey16-window-j2k:grey16-window ct-signed-j2k:ct-signed frames8-j2k:frames8; do
  raw "${pair%%:*}.dcm" "$work/raw.dcm"
  same_values "$work/raw.dcm" "${pair#*:}.dcm"
done
for sample in rgb-j2k-lossy ybr-j2k; do
  raw "$sample.dcm" "$work/raw.dcm"
  dcmj2pnm "$work/raw.dcm" "$sample.ppm"
done
rm frames8.dcm ct-signed.dcm
