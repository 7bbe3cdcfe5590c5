#!/usr/bin/python3
"""Writes the small files that hold huge pictures, for bench/compare-memory.sh:

  pages.tif       10 RGB pages of 20000 x 20000 (every strip the same LZMA data, about 34 KB)
  pages.pdf       2000 pages of 200 x 200 inches (about 400 KB)
  big.png         22000 x 22000 RGB, 8 bits (484 MP, about 1.4 MB)
  big-rgba16.png  21000 x 21000 RGBA, 16 bits (441 MP)
  big-rgba16.tif  22000 x 22000 RGBA, 16 bits, Deflate strips (484 MP)
  icons.ico       255 icon images that all point at one 20000 x 20000 RGB PNG

The files are written row by row (zlib, lzma), no picture in memory.  bench/make-big-pictures.py FOLDER
"""
import lzma
import os
import struct
import sys
import zlib



def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def write_png(path, width, height, depth, colour_type, channels):
    row = b"\0" + bytes(width * channels * depth // 8)  # filter byte, then zeros
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)))
        packer = zlib.compressobj(9)
        data = bytearray()
        for _ in range(height):
            data += packer.compress(row)
            if len(data) > 1 << 20:
                out.write(png_chunk(b"IDAT", bytes(data)))
                data.clear()
        data += packer.flush()
        out.write(png_chunk(b"IDAT", bytes(data)))
        out.write(png_chunk(b"IEND", b""))


def write_tiff(path, width, height, samples, bits, pages=1, shared=False, rows_per_strip=64):
    """Little-endian TIFF of zeros: RGB (or RGBA with unassociated alpha when samples is 4).
    Each strip on its own with Deflate, or (shared) one LZMA strip that every strip of every
    page points at, as a small file claiming huge pages may."""
    row = bytes(width * samples * bits // 8)
    with open(path, "wb") as out:
        out.write(b"II*\0" + struct.pack("<I", 0))
        previous_link = 4
        if shared:
            one = lzma.compress(row * rows_per_strip, format=lzma.FORMAT_XZ, preset=9)
            shared_strip = (out.tell(), len(one))
            out.write(one)
        for _ in range(pages):
            strips = []
            for y in range(0, height, rows_per_strip):
                if shared:
                    strips.append(shared_strip)
                    continue
                data = zlib.compress(row * min(rows_per_strip, height - y), 9)
                strips.append((out.tell(), len(data)))
                out.write(data)
            ifd, link = write_ifd(out, width, height, samples, bits, 34925 if shared else 8, strips, rows_per_strip)
            here = out.tell()
            out.seek(previous_link)
            out.write(struct.pack("<I", ifd))
            out.seek(here)
            previous_link = link


def write_ifd(out, width, height, samples, bits, compression, strips, rows_per_strip):
    offsets_at = out.tell()
    out.write(b"".join(struct.pack("<I", o) for o, _ in strips))
    counts_at = out.tell()
    out.write(b"".join(struct.pack("<I", n) for _, n in strips))
    bits_at = out.tell()
    out.write(struct.pack("<4H", *[bits] * 4))
    entries = [
        (256, 4, 1, width), (257, 4, 1, height), (258, 3, samples, bits_at), (259, 3, 1, compression),
        (262, 3, 1, 2), (273, 4, len(strips), offsets_at), (277, 3, 1, samples),
        (278, 4, 1, rows_per_strip), (279, 4, len(strips), counts_at), (284, 3, 1, 1),
    ] + ([(338, 3, 1, 2)] if samples == 4 else [])  # unassociated alpha
    entries.sort()
    if out.tell() % 2:
        out.write(b"\0")
    ifd = out.tell()
    out.write(struct.pack("<H", len(entries)))
    for tag, kind, count, value in entries:
        packed = struct.pack("<HI", value, 0)[:4] if kind == 3 and count == 1 else struct.pack("<I", value)
        out.write(struct.pack("<HHI", tag, kind, count) + packed)
    out.write(struct.pack("<I", 0))
    return ifd, ifd + 2 + 12 * len(entries)


def write_icons(path, png_path, count=255):
    png = open(png_path, "rb").read()
    data_at = 6 + 16 * count
    with open(path, "wb") as out:
        out.write(struct.pack("<HHH", 0, 1, count))
        for _ in range(count):
            out.write(struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(png), data_at))
        out.write(png)


def write_pdf(path, pages, side_points):
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
    content = b"0 0 1 rg 0 0 100 100 re f"
    kids = []
    for i in range(pages):
        page, stream = 3 + 2 * i, 4 + 2 * i
        kids.append(b"%d 0 R" % page)
        objects[page] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R >>" % (
            side_points, side_points, stream)
        objects[stream] = b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)
    objects[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
    with open(path, "wb") as out:
        out.write(b"%PDF-1.4\n")
        offsets = {}
        for number in sorted(objects):
            offsets[number] = out.tell()
            out.write(b"%d 0 obj\n%s\nendobj\n" % (number, objects[number]))
        xref = out.tell()
        out.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1))
        for number in sorted(objects):
            out.write(b"%010d 00000 n \n" % offsets[number])
        out.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_tiff(os.path.join(folder, "pages.tif"), 20000, 20000, 3, 8, pages=10, shared=True)
    write_pdf(os.path.join(folder, "pages.pdf"), 2000, 200 * 72)
    write_png(os.path.join(folder, "big.png"), 22000, 22000, 8, 2, 3)
    write_png(os.path.join(folder, "big-rgba16.png"), 21000, 21000, 16, 6, 4)
    write_tiff(os.path.join(folder, "big-rgba16.tif"), 22000, 22000, 4, 16)
    write_png(os.path.join(folder, "icon.png"), 20000, 20000, 8, 2, 3)
    write_icons(os.path.join(folder, "icons.ico"), os.path.join(folder, "icon.png"))
    os.remove(os.path.join(folder, "icon.png"))
    for name in sorted(os.listdir(folder)):
        print(f"{name}: {os.path.getsize(os.path.join(folder, name))} bytes")


if __name__ == "__main__":
    main()
