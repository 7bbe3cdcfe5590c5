#!/usr/bin/python3
"""Remakes the HEIF, AVIF, WebP and JPEG XL samples under tests/data/{heif,webp,jxl}
with Debian's own encoders, and the reference decodes of each with the format's own
decoding tool (see tests/data/README.md).  Run from anywhere:
    /usr/bin/python3 tests/data/make-new-readers.py
Needs libheif-examples, libavif-bin, webp, libjxl-tools, libjpeg-turbo-progs, imagemagick
and python3-pil."""
import os
import struct
import subprocess
import tempfile
import zlib

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT = 64, 48


def run(*args):
    subprocess.run([str(a) for a in args], check=True, stdout=subprocess.DEVNULL)


def pattern(x, y):
    """16-bit RGBA: smooth ramps, a saturated patch and an alpha ramp (alpha 0 at the left)."""
    r = x * 65535 // (WIDTH - 1)
    g = y * 65535 // (HEIGHT - 1)
    b = (x + y) * 65535 // (WIDTH + HEIGHT - 2)
    if 8 <= x < 24 and 8 <= y < 20:
        r, g, b = 65535, 8000, 2000
    if 40 <= x < 56 and 28 <= y < 40:
        r, g, b = 1000, 30000, 65535
    a = min(65535, x * 65535 // 40)
    return r, g, b, a


def write_png16(path, alpha):
    """A 16-bit RGB(A) PNG (Pillow writes no 16-bit colour PNG)."""
    channels = 4 if alpha else 3
    raw = bytearray()
    for y in range(HEIGHT):
        raw.append(0)
        for x in range(WIDTH):
            raw += struct.pack(">" + "H" * channels, *pattern(x, y)[:channels])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 16, 6 if alpha else 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
                chunk(b"IEND", b""))


def write_png8(path, alpha):
    mode = "RGBA" if alpha else "RGB"
    image = Image.new(mode, (WIDTH, HEIGHT))
    image.putdata([tuple(v >> 8 for v in pattern(x, y)[:len(mode)]) for y in range(HEIGHT) for x in range(WIDTH)])
    image.save(path)


def largest_difference(a, b):
    first, second = Image.open(a).convert("RGBA"), Image.open(b).convert("RGBA")
    assert first.size == second.size, (a, first.size, second.size)
    return max(abs(p - q) for u, v in zip(first.getdata(), second.getdata()) for p, q in zip(u, v))


def claim_size(source, target, width, height):
    """The file with every 'ispe' box (the image's stored size) claiming width x height."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    at = data.find(b"ispe")
    while at >= 0:
        data[at + 8:at + 16] = struct.pack(">II", width, height)
        at = data.find(b"ispe", at + 4)
    with open(target, "wb") as f:
        f.write(data)


def main():
    work = tempfile.mkdtemp()
    src8, src8a = os.path.join(work, "src8.png"), os.path.join(work, "src8a.png")
    src16, src16a = os.path.join(work, "src16.png"), os.path.join(work, "src16a.png")
    write_png8(src8, False)
    write_png8(src8a, True)
    write_png16(src16, False)
    write_png16(src16a, True)
    exif_jpeg = os.path.join(work, "exif6.jpg")
    run("convert", src8, "-quality", "95", exif_jpeg)
    # A big-endian EXIF block: Make "Cam" and orientation 6.
    exif = (b"Exif\0\0MM\0*\0\0\0\x08\0\x02" + b"\x01\x0f\0\x02\0\0\0\x04Cam\0" +
            b"\x01\x12\0\x03\0\0\0\x01\0\x06\0\0" + b"\0\0\0\0")
    with open(exif_jpeg, "rb") as f:
        jpeg = f.read()
    with open(exif_jpeg, "wb") as f:
        f.write(jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + jpeg[2:])

    heif = os.path.join(HERE, "heif")
    os.makedirs(heif, exist_ok=True)

    def heic(name, *args):
        run("heif-enc", *args, "-o", os.path.join(heif, name))
        run("heif-convert", os.path.join(heif, name), os.path.join(heif, name + ".png"))

    def avif(name, source, *args):
        run("avifenc", "-j", "1", "-s", "6", *args, source, os.path.join(heif, name))
        run("avifdec", "-j", "1", os.path.join(heif, name), os.path.join(heif, name + ".png"))

    def transformed(name, *args):
        reference = os.path.join(heif, name + ".png")
        run("convert", reference, *args, "PNG24:" + reference)
        other = os.path.join(work, "other.png")
        run("heif-convert", os.path.join(heif, name), other)
        assert largest_difference(reference, other) <= 2, name

    heic("lossy.heic", "-q", "80", src8)
    heic("alpha-thumbnail.heic", "-q", "80", "-t", "32", src8a)
    heic("ten-bit.heic", "-q", "80", "-b", "10", src16)
    heic("exif-orientation-6.heic", "-q", "80", exif_jpeg)
    avif("ten-bit-alpha.avif", src16a, "-d", "10", "-y", "444", "--min", "10", "--max", "20")
    avif("twelve-bit.avif", src16, "-d", "12", "-y", "444", "--min", "10", "--max", "20")
    # avifdec leaves the transformations to its caller: ImageMagick applies them to its decode, and
    # heif-convert's decode must agree.
    avif("rotate-mirror.avif", src8, "-y", "444", "--irot", "1", "--imir", "0", "--min", "10", "--max", "20")
    transformed("rotate-mirror.avif", "-rotate", "-90", "-flip")
    avif("clean-aperture.avif", src8, "-y", "444", "--crop", "4,2,56,40", "--min", "10", "--max", "20")
    transformed("clean-aperture.avif", "-crop", "56x40+4+2", "+repage")
    # Display P3 primaries with sRGB's curve, RGB stored losslessly: the colours are the source's numbers.
    avif("display-p3.avif", src8, "-l", "--cicp", "12/13/0")
    # The guard's case: a small file whose header claims 100000 x 100000 pixels.
    claim_size(os.path.join(heif, "lossy.heic"), os.path.join(heif, "claims-100000x100000.heic"), 100000, 100000)


main()
