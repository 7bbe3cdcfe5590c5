#!/bin/sh
# Remakes tests/data/other-writers: small pictures written by programs other
# than this one, each with a reference decode made by another library, and
# MANIFEST, the list the test reads (file, page, reference, tolerance, writer).
#
#   tests/data/make-other-writers.sh
#
# Needs Debian's imagemagick, graphicsmagick, libtiff-tools, netpbm,
# libjpeg-turbo-progs, libopenjp2-tools and python3-pil (scripts/packages-test.txt).
set -eu
OUT=$(cd "$(dirname "$0")" && pwd)/other-writers
IM=/usr/bin/convert-im6.q16   # Debian's ImageMagick itself, whatever else is on the PATH
GM="/usr/bin/gm convert"
PY=/usr/bin/python3
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
rm -rf "$OUT"
mkdir -p "$OUT"
cd "$WORK"

# The sources: 32 x 24 pictures with gradients, saturated patches and a
# sharp edge (colour, grey, with alpha), written by Pillow.
"$PY" - <<'PYTHON'
from PIL import Image
W, H = 32, 24
rgb = Image.new("RGB", (W, H))
alpha = Image.new("RGBA", (W, H))
for y in range(H):
    for x in range(W):
        c = (x * 8, y * 10, 255 - x * 4) if x < 24 else ((255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255))[y // 6]
        rgb.putpixel((x, y), c)
        alpha.putpixel((x, y), c + ((x * 255) // (W - 1) if y < 16 else (0 if x < 8 else 255),))
rgb.save("src.ppm")
rgb.convert("L").save("grey.pgm")
alpha.save("alpha.png")
# Few colours, for the palette formats: every writer keeps them exactly.
rgb.quantize(16, dither=Image.Dither.NONE).convert("RGB").save("few.ppm")
PYTHON

MANIFEST="$OUT/MANIFEST"
echo "# file page reference tolerance writer" > "$MANIFEST"
# entry FILE PAGE REF TOLERANCE WRITER...
entry() {
  f=$1 page=$2 ref=$3 tol=$4
  shift 4
  echo "$f $page $ref $tol $*" >> "$MANIFEST"
}
# ImageMagick's decode as the reference (8-bit RGBA PNG).
im_ref() { "$IM" "$1[$2]" -depth 8 -define png:exclude-chunks=date,time "PNG32:$OUT/$3"; }
# Pillow's decode as the reference, for the formats this program reads through ImageMagick.
pil_ref() { "$PY" -c "import sys; from PIL import Image; Image.open(sys.argv[1]).convert('RGBA').save(sys.argv[2])" "$1" "$OUT/$2"; }

# -- TIFF: libtiff's tools, ImageMagick, GraphicsMagick, Pillow, netpbm
"$IM" src.ppm -compress None base.tif
tiffcp -c lzw:2 base.tif "$OUT/rgb-lzw-predictor.tif";     entry rgb-lzw-predictor.tif 0 rgb-lzw-predictor.png 0 tiffcp -c lzw:2
tiffcp -c zip -t -w 16 -l 16 base.tif "$OUT/rgb-tiled-deflate.tif"; entry rgb-tiled-deflate.tif 0 rgb-tiled-deflate.png 0 tiffcp -c zip -t -w 16 -l 16
tiffcp -c packbits -p separate base.tif "$OUT/rgb-planar-packbits.tif"; entry rgb-planar-packbits.tif 0 rgb-planar-packbits.png 0 tiffcp -c packbits -p separate
# Tiles: every tile's data counts, uncompressed ones too.
tiffcp -c none -t -w 16 -l 16 base.tif "$OUT/rgb-tiled-none.tif"; entry rgb-tiled-none.tif 0 rgb-tiled-none.png 0 tiffcp -c none -t -w 16 -l 16
tiffcp -c lzw -t -w 16 -l 16 base.tif "$OUT/rgb-tiled-lzw.tif"; entry rgb-tiled-lzw.tif 0 rgb-tiled-lzw.png 0 tiffcp -c lzw -t -w 16 -l 16
tiffcp -c none -p separate -t -w 16 -l 16 base.tif "$OUT/rgb-tiled-planar-none.tif"
entry rgb-tiled-planar-none.tif 0 rgb-tiled-planar-none.png 0 tiffcp -c none -p separate -t -w 16 -l 16
tiffcp -c zip -p separate -t -w 16 -l 16 base.tif "$OUT/rgb-tiled-planar-deflate.tif"
entry rgb-tiled-planar-deflate.tif 0 rgb-tiled-planar-deflate.png 0 tiffcp -c zip -p separate -t -w 16 -l 16
tiffcp -c jpeg:90 base.tif "$OUT/rgb-jpeg.tif";           entry rgb-jpeg.tif 0 rgb-jpeg.png 1 tiffcp -c jpeg:90
tiffcp -r 5 base.tif "$OUT/rgb-strips-of-5.tif";           entry rgb-strips-of-5.tif 0 rgb-strips-of-5.png 0 tiffcp -r 5
"$IM" grey.pgm -depth 16 -compress zip "$OUT/grey16-im.tif"; entry grey16-im.tif 0 grey16-im.png 0 convert -depth 16 -compress zip
"$IM" src.ppm -threshold 50% -monochrome -compress Group4 "$OUT/bilevel-g4-im.tif"; entry bilevel-g4-im.tif 0 bilevel-g4-im.png 0 convert -monochrome -compress Group4
"$IM" few.ppm -type Palette -compress LZW "$OUT/palette-im.tif"; entry palette-im.tif 0 palette-im.png 0 convert -type Palette -compress LZW
"$IM" alpha.png -compress LZW "$OUT/rgba-im.tif";           entry rgba-im.tif 0 rgba-im.png 0 convert -compress LZW
$GM src.ppm -compress RLE "$OUT/rgb-packbits-gm.tif";       entry rgb-packbits-gm.tif 0 rgb-packbits-gm.png 0 gm convert -compress RLE
"$PY" -c "from PIL import Image; Image.open('alpha.png').save('$OUT/rgba-pillow.tif', compression='tiff_deflate')"
entry rgba-pillow.tif 0 rgba-pillow.png 0 Pillow save compression=tiff_deflate
pnmtotiff -lzw grey.pgm > "$OUT/grey-netpbm.tif";           entry grey-netpbm.tif 0 grey-netpbm.png 0 pnmtotiff -lzw
"$IM" grey.pgm -compress None grey.tif
tiffcp base.tif grey.tif "$OUT/two-pages-tiffcp.tif"
entry two-pages-tiffcp.tif 0 two-pages-tiffcp-0.png 0 tiffcp of two files
entry two-pages-tiffcp.tif 1 two-pages-tiffcp-1.png 0 tiffcp of two files
"$IM" alpha.png -define tiff:alpha=associated -compress LZW "$OUT/rgba-associated-im.tif"
entry rgba-associated-im.tif 0 rgba-associated-im.png 1 convert -define tiff:alpha=associated
"$IM" src.ppm -depth 16 -compress zip "$OUT/rgb16-im.tif"; entry rgb16-im.tif 0 rgb16-im.png 0 convert -depth 16 -compress zip
# Depths libtiff's RGBA reader refuses: 12 and 32-bit integers.
"$IM" grey.pgm -depth 12 -compress None "$OUT/grey12-im.tif"; entry grey12-im.tif 0 grey12-im.png 1 convert -depth 12
"$IM" src.ppm -depth 32 -compress zip "$OUT/rgb32-im.tif";   entry rgb32-im.tif 0 rgb32-im.png 1 convert -depth 32 -compress zip
# Floating-point samples from 0 to 1 (Pillow's mode F): the reference is the grey source itself.
"$PY" -c "from PIL import Image; Image.open('grey.pgm').convert('F').point(lambda v: v / 255.0).save('$OUT/grey-float-pillow.tif')"
entry grey-float-pillow.tif 0 grey.png 1 Pillow save mode F, values 0 to 1
cp base.tif "$OUT/orientation-8-tiffset.tif"
tiffset -s 274 8 "$OUT/orientation-8-tiffset.tif"; entry orientation-8-tiffset.tif 0 orientation-8-tiffset.png 0 tiffset -s 274 8
"$IM" "$OUT/orientation-8-tiffset.tif" -auto-orient -depth 8 -define png:exclude-chunks=date,time "PNG32:$OUT/orientation-8-tiffset.png"
for f in rgb-lzw-predictor rgb-tiled-deflate rgb-planar-packbits rgb-tiled-none rgb-tiled-lzw rgb-tiled-planar-none \
         rgb-tiled-planar-deflate rgb-jpeg rgb-strips-of-5 grey16-im bilevel-g4-im \
         palette-im rgba-im rgb-packbits-gm rgba-pillow grey-netpbm rgba-associated-im rgb16-im grey12-im rgb32-im; do im_ref "$OUT/$f.tif" 0 "$f.png"; done
im_ref "$OUT/two-pages-tiffcp.tif" 0 two-pages-tiffcp-0.png
im_ref "$OUT/two-pages-tiffcp.tif" 1 two-pages-tiffcp-1.png

# -- JPEG: libjpeg-turbo's cjpeg, ImageMagick, GraphicsMagick, Pillow
cjpeg -quality 90 src.ppm > "$OUT/baseline-cjpeg.jpg";              entry baseline-cjpeg.jpg 0 baseline-cjpeg.png 1 cjpeg -quality 90
cjpeg -quality 90 -progressive src.ppm > "$OUT/progressive-cjpeg.jpg"; entry progressive-cjpeg.jpg 0 progressive-cjpeg.png 1 cjpeg -progressive
cjpeg -quality 90 -grayscale src.ppm > "$OUT/grey-cjpeg.jpg";       entry grey-cjpeg.jpg 0 grey-cjpeg.png 1 cjpeg -grayscale
cjpeg -quality 90 -restart 1 -sample 2x1 src.ppm > "$OUT/restart-422-cjpeg.jpg"; entry restart-422-cjpeg.jpg 0 restart-422-cjpeg.png 1 cjpeg -restart 1 -sample 2x1
"$IM" src.ppm -quality 85 -sampling-factor 4:4:4 "$OUT/444-im.jpg";  entry 444-im.jpg 0 444-im.png 1 convert -sampling-factor 4:4:4
$GM src.ppm -quality 80 "$OUT/gm.jpg";                              entry gm.jpg 0 gm.png 1 gm convert -quality 80
"$PY" -c "from PIL import Image; Image.open('src.ppm').save('$OUT/pillow.jpg', quality=88, optimize=True)"
entry pillow.jpg 0 pillow.png 1 Pillow save quality=88 optimize=True
# An EXIF orientation of 6 (the camera turned clockwise): the reference is turned upright.
"$PY" -c "
from PIL import Image
exif = Image.Exif()
exif[0x0112] = 6
Image.open('src.ppm').save('$OUT/exif-orientation-6-pillow.jpg', quality=90, exif=exif)"
entry exif-orientation-6-pillow.jpg 0 exif-orientation-6-pillow.png 1 Pillow save with EXIF orientation 6
"$IM" "$OUT/exif-orientation-6-pillow.jpg" -auto-orient -depth 8 -define png:exclude-chunks=date,time "PNG32:$OUT/exif-orientation-6-pillow.png"
for f in baseline-cjpeg progressive-cjpeg grey-cjpeg restart-422-cjpeg 444-im gm pillow; do im_ref "$OUT/$f.jpg" 0 "$f.png"; done

# -- PNG, GIF, BMP, PNM, ICO: ImageMagick, GraphicsMagick, Pillow, netpbm (read here by Qt)
"$IM" few.ppm -define png:exclude-chunks=date,time "PNG8:$OUT/palette-im.png";             entry palette-im.png 0 palette-im.ref.png 0 convert PNG8:
"$IM" alpha.png -depth 16 -define png:exclude-chunks=date,time "PNG64:$OUT/rgba16-im.png";  entry rgba16-im.png 0 rgba16-im.ref.png 0 convert PNG64:
"$IM" grey.pgm -interlace PNG -define png:exclude-chunks=date,time "$OUT/grey-interlaced-im.png"; entry grey-interlaced-im.png 0 grey-interlaced-im.ref.png 0 convert -interlace PNG
pnmtopng src.ppm > "$OUT/rgb-netpbm.png";               entry rgb-netpbm.png 0 rgb-netpbm.ref.png 0 pnmtopng
"$PY" -c "from PIL import Image; Image.open('alpha.png').convert('LA').save('$OUT/grey-alpha-pillow.png')"
entry grey-alpha-pillow.png 0 grey-alpha-pillow.ref.png 0 Pillow save mode LA
"$IM" alpha.png -define png:exclude-chunks=date,time "PNG8:$OUT/palette-trns-im.png";     entry palette-trns-im.png 0 palette-trns-im.ref.png 0 convert PNG8: of a picture with alpha
"$IM" alpha.png -depth 16 -interlace PNG -define png:exclude-chunks=date,time "PNG64:$OUT/rgba16-interlaced-im.png"
entry rgba16-interlaced-im.png 0 rgba16-interlaced-im.ref.png 0 convert -interlace PNG PNG64:
"$IM" alpha.png -channel A -threshold 50% +channel -depth 16 -define png:exclude-chunks=date,time "PNG48:$OUT/rgb16-trns-im.png"
entry rgb16-trns-im.png 0 rgb16-trns-im.ref.png 0 convert PNG48: with one transparent colour
for f in palette-im rgba16-im grey-interlaced-im rgb-netpbm grey-alpha-pillow palette-trns-im rgba16-interlaced-im rgb16-trns-im; do
  im_ref "$OUT/$f.png" 0 "$f.ref.png"
done

"$IM" few.ppm "$OUT/im.gif";                            entry im.gif 0 im.gif.png 0 convert
"$PY" -c "from PIL import Image; Image.open('few.ppm').save('$OUT/pillow.gif')"
entry pillow.gif 0 pillow.gif.png 0 Pillow save
ppmtogif few.ppm > "$OUT/netpbm.gif" 2>/dev/null;       entry netpbm.gif 0 netpbm.gif.png 0 ppmtogif
for f in im pillow netpbm; do im_ref "$OUT/$f.gif" 0 "$f.gif.png"; done

"$IM" src.ppm "BMP3:$OUT/rgb24-im.bmp";                 entry rgb24-im.bmp 0 rgb24-im.bmp.png 0 convert BMP3:
"$IM" few.ppm -type Palette -compress RLE "BMP3:$OUT/rle8-im.bmp"; entry rle8-im.bmp 0 rle8-im.bmp.png 0 convert -type Palette -compress RLE BMP3:
"$IM" alpha.png "BMP:$OUT/rgba-v5-im.bmp";               entry rgba-v5-im.bmp 0 rgba-v5-im.bmp.png 0 convert BMP: version 5 header with alpha
ppmtobmp few.ppm > "$OUT/palette-netpbm.bmp" 2>/dev/null; entry palette-netpbm.bmp 0 palette-netpbm.bmp.png 0 ppmtobmp
"$PY" -c "from PIL import Image; Image.open('grey.pgm').save('$OUT/grey-pillow.bmp')"
entry grey-pillow.bmp 0 grey-pillow.bmp.png 0 Pillow save mode L
for f in rgb24-im rle8-im rgba-v5-im palette-netpbm grey-pillow; do im_ref "$OUT/$f.bmp" 0 "$f.bmp.png"; done
# The same bitmap without its file header (a .dib as the clipboard holds it), and with a planes field of 0:
# both read as the bitmap itself.
"$PY" -c "
import sys
data = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(data[14:])
open(sys.argv[3], 'wb').write(data[:26] + b'\0\0' + data[28:])" "$OUT/rgb24-im.bmp" "$OUT/headerless-im.dib" "$OUT/planes-0-im.bmp"
entry headerless-im.dib 0 rgb24-im.bmp.png 0 convert BMP3:, file header cut off
entry planes-0-im.bmp 0 rgb24-im.bmp.png 0 convert BMP3:, planes field set to 0

pnmtoplainpnm src.ppm > "$OUT/plain-netpbm.ppm";        entry plain-netpbm.ppm 0 plain-netpbm.ppm.png 0 pnmtoplainpnm
pamditherbw -hilbert grey.pgm 2>/dev/null | pamtopnm | pnmtoplainpnm > "$OUT/plain-netpbm.pbm"  # digits without blanks
entry plain-netpbm.pbm 0 plain-netpbm.pbm.png 0 pamditherbw, pnmtoplainpnm
cp grey.pgm "$OUT/grey-pillow.pgm";                     entry grey-pillow.pgm 0 grey-pillow.pgm.png 0 Pillow save mode L
pamditherbw -hilbert grey.pgm 2>/dev/null | pamtopnm > "$OUT/dithered-netpbm.pbm"; entry dithered-netpbm.pbm 0 dithered-netpbm.pbm.png 0 pamditherbw -hilbert, pamtopnm
"$IM" grey.pgm -depth 16 "$OUT/grey16-im.pgm";           entry grey16-im.pgm 0 grey16-im.pgm.png 0 convert -depth 16
for f in plain-netpbm.ppm plain-netpbm.pbm grey-pillow.pgm dithered-netpbm.pbm grey16-im.pgm; do im_ref "$OUT/$f" 0 "$f.png"; done
# The family's own extension, as netpbm's tools name their output.
cp src.ppm "$OUT/rgb-netpbm.pnm";                        entry rgb-netpbm.pnm 0 rgb-netpbm.ref.png 0 netpbm P6 as .pnm

"$IM" alpha.png -define icon:auto-resize=32,16 "$OUT/two-sizes-im.ico"
entry two-sizes-im.ico 0 two-sizes-im-0.ico.png 0 convert -define icon:auto-resize=32,16
entry two-sizes-im.ico 1 two-sizes-im-1.ico.png 0 convert -define icon:auto-resize=32,16
im_ref "$OUT/two-sizes-im.ico" 0 two-sizes-im-0.ico.png
im_ref "$OUT/two-sizes-im.ico" 1 two-sizes-im-1.ico.png
"$PY" -c "from PIL import Image; Image.open('alpha.png').save('$OUT/pillow.ico', sizes=[(32, 24)])"
entry pillow.ico 0 pillow.ico.png 0 Pillow save sizes=32x24
im_ref "$OUT/pillow.ico" 0 pillow.ico.png
# An icon image of 16-bit colours (5-5-5, with its AND mask), as old icon editors wrote, built here byte
# by byte; Pillow's decode is the reference.
"$PY" - "$OUT/bits16-hand.ico" <<'PYTHON'
import struct, sys
from PIL import Image
src = Image.open("src.ppm")
w, h = src.size
header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 16, 0, 0, 0, 0, 0, 0)
rows = b"".join(struct.pack("<H", (r >> 3) << 10 | (g >> 3) << 5 | b >> 3)
                for y in range(h - 1, -1, -1) for x in range(w) for r, g, b in [src.getpixel((x, y))])
mask = b"".join((b"\xff\xff\xff\xff" if y < 4 else b"\0\0\0\0") for y in range(h))  # the bottom rows transparent
image = header + rows + mask
directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", w, h, 0, 0, 1, 16, len(image), 22)
open(sys.argv[1], "wb").write(directory + image)
PYTHON
# Qt widens 5-bit colours by shifting (31 gives 248), Pillow by scaling (255): up to 7 apart.
entry bits16-hand.ico 0 bits16-hand.ico.png 7 built by hand: one image of 16-bit colours with its AND mask
pil_ref "$OUT/bits16-hand.ico" bits16-hand.ico.png

# -- Targa, PCX, PSD (read here through ImageMagick): references by Pillow
"$PY" -c "from PIL import Image; Image.open('src.ppm').save('$OUT/rle-pillow.tga', compression='tga_rle')"
entry rle-pillow.tga 0 rle-pillow.tga.png 0 Pillow save compression=tga_rle
"$PY" -c "from PIL import Image; Image.open('alpha.png').save('$OUT/rgba-pillow.tga')"
entry rgba-pillow.tga 0 rgba-pillow.tga.png 0 Pillow save mode RGBA
ppmtotga -rgb src.ppm > "$OUT/rgb-netpbm.tga" 2>/dev/null; entry rgb-netpbm.tga 0 rgb-netpbm.tga.png 0 ppmtotga -rgb
$GM src.ppm -compress RLE "$OUT/rle-gm.tga";             entry rle-gm.tga 0 rle-gm.tga.png 0 gm convert -compress RLE
"$PY" -c "from PIL import Image; Image.open('src.ppm').save('$OUT/rgb-pillow.pcx')"
entry rgb-pillow.pcx 0 rgb-pillow.pcx.png 0 Pillow save
ppmtopcx few.ppm > "$OUT/palette-netpbm.pcx" 2>/dev/null; entry palette-netpbm.pcx 0 palette-netpbm.pcx.png 0 ppmtopcx
$GM src.ppm "$OUT/gm.psd";                              entry gm.psd 0 gm.psd.png 0 gm convert
$GM alpha.png "$OUT/rgba-gm.psd";                       entry rgba-gm.psd 0 rgba-gm.psd.png 0 gm convert
for f in rle-pillow.tga rgba-pillow.tga rgb-netpbm.tga rle-gm.tga rgb-pillow.pcx palette-netpbm.pcx gm.psd rgba-gm.psd; do
  pil_ref "$OUT/$f" "$f.png"
done

# -- JPEG 2000: OpenJPEG's opj_compress, ImageMagick. The reader is OpenJPEG
# too, so the lossless files are compared with the source itself.
opj_compress -i src.ppm -o "$OUT/lossless-opj.jp2" -n 4 >/dev/null;     entry lossless-opj.jp2 0 source.png 0 opj_compress -n 4
opj_compress -i src.ppm -o "$OUT/lossless-opj.j2k" -n 3 -b 16,16 >/dev/null; entry lossless-opj.j2k 0 source.png 0 opj_compress -n 3 -b 16,16
opj_compress -i grey.pgm -o "$OUT/grey-opj.jp2" -n 4 -p RPCL >/dev/null; entry grey-opj.jp2 0 grey.png 0 opj_compress -n 4 -p RPCL
opj_compress -i src.ppm -o "$OUT/lossy-opj.jp2" -n 4 -r 8 >/dev/null;    entry lossy-opj.jp2 0 lossy-opj.jp2.png 1 opj_compress -n 4 -r 8
"$IM" src.ppm -quality 0 "$OUT/lossless-im.jp2";                          entry lossless-im.jp2 0 source.png 0 convert -quality 0
"$PY" -c "import sys; from PIL import Image; Image.open('src.ppm').save('$OUT/source.png'); Image.open('grey.pgm').save('$OUT/grey.png')"
pil_ref "$OUT/lossy-opj.jp2" lossy-opj.jp2.png

du -sh "$OUT"
