#!/bin/bash
# Remakes the samples of tests/data/{wbmp,svg,dds,avi}: each file written by
# another program, its reference decoded by another decoder, and the folder's
# MANIFEST. Where two decoders are at hand they must agree, or the script
# fails. Needs imagemagick, netpbm, librsvg2-bin, libnvtt-bin, python3-pil
# and ffmpeg (scripts/packages-test.txt).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
im=convert-im6.q16
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The largest difference in any channel between two pictures, as ImageMagick measures it (0..255).
max_difference() {
  local d
  d=$(compare-im6.q16 -metric PAE "$1" "$2" null: 2>&1 || true)
  python3 -c "import sys; print(round(float(sys.argv[1].split('(')[1].rstrip(')')) * 255))" "$d"
}

agree() {  # agree A.png B.png TOLERANCE
  local d
  d=$(max_difference "$1" "$2")
  if [ "$d" -gt "$3" ]; then echo "decoders disagree on $1 and $2: $d" >&2; exit 1; fi
}

wbmp() {
  local out=$here/wbmp
  mkdir -p "$out"
  $im -size 37x23 radial-gradient:white-black -monochrome "$work/radial.pbm"
  pbmtowbmp "$work/radial.pbm" > "$out/radial-netpbm.wbmp"
  $im -seed 3 -size 40x9 plasma:fractal -monochrome "WBMP:$out/plasma-im.wbmp"
  {
    echo "# file page reference tolerance pages writer"
    for f in radial-netpbm plasma-im; do
      wbmptopbm "$out/$f.wbmp" | pnmtopng > "$out/$f.png"
      $im "$out/$f.wbmp" "PNG32:$work/$f-im.png"
      agree "$out/$f.png" "$work/$f-im.png" 0
    done
    echo "radial-netpbm.wbmp 0 radial-netpbm.png 0 1 pbmtowbmp"
    echo "plasma-im.wbmp 0 plasma-im.png 0 1 convert WBMP:"
  } > "$out/MANIFEST"
}

svg() {  # the drawings are written by hand; rsvg-convert draws the references
  local out=$here/svg
  {
    echo "# file page reference tolerance pages writer"
    for f in shapes transparent; do
      rsvg-convert "$out/$f.svg" -o "$out/$f.png"
      echo "$f.svg 0 $f.png 1 1 by hand (reference: rsvg-convert)"
    done
  } > "$out/MANIFEST"
}

# One page of a DDS file decoded by Pillow (nothing where Pillow cannot): the
# page's surfaces are copied into a file of their own (a plain texture) first,
# since Pillow reads the first surface only. dds_page IN PAGE OUT.png SINGLE.dds
dds_page() {
  /usr/bin/python3 - "$@" <<'PY'
import struct, sys
from PIL import Image
src, page, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
single = sys.argv[4] if len(sys.argv) > 4 else out + ".dds"
data = open(src, "rb").read()
h = list(struct.unpack_from("<31I", data, 4))
height, width, mips = h[2], h[3], max(h[6], 1)
pf_flags, fourcc, bits = h[19], data[84:88], h[21]
def level_bytes(w, hh):
    if pf_flags & 4:
        block = 8 if fourcc in (b"DXT1", b"ATI1") else 16
        return max(1, (w + 3) // 4) * max(1, (hh + 3) // 4) * block
    return w * hh * bits // 8
chain = sum(level_bytes(max(width >> l, 1), max(height >> l, 1)) for l in range(mips))
start = 128 + page * chain
h[27] = 0  # caps2: no cube map
open(single, "wb").write(b"DDS " + struct.pack("<31I", *h) + data[start:start + chain])
try:
    Image.open(single).convert("RGBA").save(out)
except Exception:
    pass  # Pillow does not read every pixel format; the other decoders below do
PY
}

# Decodes a plain DDS file with nvdecompress or, where that fails, ImageMagick. decode_dds IN.dds OUT.png
decode_dds() {
  local base=${1%.dds}
  rm -f "$base.tga"
  if (cd "$(dirname "$1")" && nvdecompress "$(basename "$1")" > /dev/null 2>&1) && [ -f "$base.tga" ]; then
    $im "$base.tga" "PNG32:$2"
  else
    $im "$1" "PNG32:$2" 2> /dev/null
  fi
}

dds() {
  local out=$here/dds
  mkdir -p "$out"
  rm -f "$out"/*
  local src=$work/source.png
  $im "$here/other-writers/source.png" -crop 30x22+1+1 +repage "PNG32:$src"
  for f in bc1 bc1a bc2 rgb; do nvcompress -nomips -alpha -$f "$src" "$out/nvcompress-$f.dds" > /dev/null; done
  # BC4 holds one channel (shown as grey; nvcompress takes the alpha channel
  # for it), BC5 two (red and green), made from an opaque picture.
  $im "$src" -alpha off -colorspace gray \( +clone \) -compose copy_opacity -composite "PNG32:$work/grey.png"
  $im "$src" -alpha off "PNG24:$work/opaque.png"
  nvcompress -nomips -alpha -bc4 "$work/grey.png" "$out/nvcompress-bc4.dds" > /dev/null
  nvcompress -nomips -bc5 "$work/opaque.png" "$out/nvcompress-bc5.dds" > /dev/null
  nvcompress -alpha -bc3 "$src" "$out/nvcompress-bc3-mipmaps.dds" > /dev/null
  for c in dxt1 dxt5 none; do
    $im "$src" -define dds:compression=$c -define dds:mipmaps=0 "DDS:$out/convert-$c.dds"
  done
  local gimp_script="(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"$src\" \"$src\")))
      (drawable (car (gimp-image-get-active-layer image))))
    (file-dds-save RUN-NONINTERACTIVE image drawable \"$out/gimp-bc3.dds\" \"x\" 3 1 0 0 -1 0 0 0 0 0.0 0 0 0.5)
    (for-each (lambda (f) (file-dds-save RUN-NONINTERACTIVE image drawable
                 (string-append \"$out/gimp-format\" (number->string f) \".dds\") \"x\" 0 0 0 f -1 0 0 0 0 0.0 0 0 0.5))
              (list 3 5 6 7))
    (gimp-image-delete image))"
  HOME=$work gimp -i -d -f -b "$gimp_script" -b '(gimp-quit 0)' > /dev/null 2>&1
  for i in 0 1 2 3 4 5; do
    $im -size 8x8 "xc:rgb($((i * 40)),$((200 - i * 30)),$((50 + i * 20)))" -fill white -draw "rectangle 0,0 $i,1" \
      "PNG24:$work/face$i.png"
  done
  nvassemble -cube "$work"/face{0,1,2,3,4,5}.png -o "$out/nvassemble-cube.dds" > /dev/null
  nvcompress -bc1 "$out/nvassemble-cube.dds" "$out/nvcompress-cube-bc1.dds" > /dev/null
  {
    echo "# file page reference tolerance pages writer"
    for f in "$out"/*.dds; do
      local name pages=1 writer
      name=$(basename "$f" .dds)
      case $name in *cube*) pages=6 ;; esac
      case $name in
        nvcompress-*) writer="nvcompress (nvidia-texture-tools)" ;;
        nvassemble-*) writer="nvassemble -cube (nvidia-texture-tools)" ;;
        convert-*) writer="convert -define dds:compression=${name#convert-}" ;;
        gimp-*) writer="gimp file-dds-save" ;;
      esac
      for ((page = 0; page < pages; ++page)); do
        local ref=$name.png
        [ "$pages" = 1 ] || ref=$name-$page.png
        # Three decoders (Pillow, nvdecompress, ImageMagick), each where it reads the
        # format; the reference is the decode of the first two that agree.
        rm -f "$work"/decoded-*.png
        dds_page "$f" $page "$work/decoded-pillow.png" "$work/single.dds"
        decode_dds "$work/single.dds" "$work/decoded-nv.png"
        $im "$work/single.dds" "PNG32:$work/decoded-im.png" 2> /dev/null || true
        local found=
        for pair in "nv pillow" "nv im" "pillow im"; do
          set -- $pair
          [ -f "$work/decoded-$1.png" ] && [ -f "$work/decoded-$2.png" ] || continue
          [ "$(max_difference "$work/decoded-$1.png" "$work/decoded-$2.png")" -le 1 ] || continue
          cp "$work/decoded-$1.png" "$out/$ref"
          found=yes
          break
        done
        [ -n "$found" ] || { echo "no two decoders agree on page $page of $f" >&2; exit 1; }
        echo "$name.dds $page $ref 1 $pages $writer"
      done
    done
  } > "$out/MANIFEST"
}

avi() {  # small videos written by ffmpeg; the references are ffmpeg's own decode of each frame
  local out=$here/avi
  mkdir -p "$out"
  rm -f "$out"/*
  local ff=(ffmpeg -hide_banner -loglevel error -y)
  local exact=(-fflags +bitexact -flags:v +bitexact)
  "${ff[@]}" -f lavfi -i testsrc=size=32x24:rate=5 -frames:v 4 -c:v mjpeg -pix_fmt yuvj420p -q:v 2 "${exact[@]}" \
    "$out/mjpeg.avi"
  "${ff[@]}" -f lavfi -i testsrc=size=30x22:rate=5 -frames:v 3 -c:v rawvideo -pix_fmt bgr24 "${exact[@]}" \
    "$out/rawvideo-bgr24.avi"
  "${ff[@]}" -f lavfi -i testsrc=size=32x24:rate=5 -frames:v 6 -c:v mpeg4 -bf 2 -g 4 -q:v 3 "${exact[@]}" \
    "$out/mpeg4-bframes.avi"
  "${ff[@]}" -f lavfi -i "testsrc=size=24x16:rate=5,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*10'" \
    -frames:v 2 -c:v png -pix_fmt rgba "${exact[@]}" "$out/png-rgba.avi"
  "${ff[@]}" -f lavfi -i testsrc=size=32x24:rate=5 -f lavfi -i sine=frequency=440:sample_rate=8000 -frames:v 3 \
    -t 0.6 -c:v mjpeg -q:v 4 -c:a pcm_s16le "${exact[@]}" "$out/mjpeg-with-sound.avi"
  {
    echo "# file page reference tolerance pages writer"
    for f in "$out"/*.avi; do
      local name pixels=rgb24 frames
      name=$(basename "$f" .avi)
      case $name in *rgba*) pixels=rgba ;; esac
      "${ff[@]}" -i "$f" -pix_fmt $pixels "$out/$name-%d.png"
      frames=$(ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$f")
      for ((i = 0; i < frames; ++i)); do
        echo "$name.avi $i $name-$((i + 1)).png 0 $frames ffmpeg $(ffprobe -v error -select_streams v \
          -show_entries stream=codec_name -of csv=p=0 "$f")"
      done
    done
  } > "$out/MANIFEST"
}

for part in "${@:-wbmp svg dds avi}"; do
  for p in $part; do $p; done
done
