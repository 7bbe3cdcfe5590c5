#!/usr/bin/python3
"""How other decoders in Debian read the reference files of tests/data/psd,
tga and pcx: ImageMagick 6 (the program's earlier reader), GraphicsMagick
and Pillow (the Magicks turning the picture upright as its orientation says), each compared with the file's reference as the test compares
this program's reader (colours weighted by alpha, the tolerance of the
MANIFEST). Prints, per decoder and folder, how many files it reads right,
and which ones it gets wrong or refuses.

    bench/compare-psd-tga-pcx-decoders.py
"""
import os
import struct
import subprocess
import sys

from PIL import Image

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data")
IM = "/usr/bin/convert-im6.q16"
GM = ["/usr/bin/gm", "convert"]


def rgba16_of_command(command):
    out = subprocess.run(command, capture_output=True, timeout=60)
    if out.returncode != 0 or not out.stdout:
        raise RuntimeError(out.stderr.decode(errors="replace").strip().splitlines()[-1:] or "failed")
    values = struct.unpack(">%dH" % (len(out.stdout) // 2), out.stdout)
    return [tuple(values[i:i + 4]) for i in range(0, len(values), 4)]


def size_of_command(command):
    out = subprocess.run(command, capture_output=True, text=True, timeout=60)
    return tuple(int(v) for v in out.stdout.split()[:2]) if out.returncode == 0 else None


def imagemagick(path, page):
    return rgba16_of_command([IM, "%s[%d]" % (path, page), "-auto-orient", "-depth", "16", "RGBA:-"])


def graphicsmagick(path, page):
    return rgba16_of_command(GM + ["%s[%d]" % (path, page), "-auto-orient", "-depth", "16", "RGBA:-"])


def pillow(path, page):
    im = Image.open(path)
    if page:
        im.seek(page)
    return [tuple(c * 257 for c in p) for p in im.convert("RGBA").getdata()]


def reference(path):
    return rgba16_of_command([IM, path, "-depth", "16", "RGBA:-"])


def largest_difference(a, b):
    if len(a) != len(b):
        return 65535
    worst = 0
    for p, q in zip(a, b):
        worst = max(worst, abs(p[3] - q[3]) / 257)
        for c in range(3):
            worst = max(worst, abs(p[c] * p[3] - q[c] * q[3]) / 65535 / 257)
    return worst


def main():
    decoders = {"ImageMagick 6": imagemagick, "GraphicsMagick": graphicsmagick, "Pillow": pillow}
    for folder in ("psd", "tga", "pcx"):
        entries = []
        with open(os.path.join(DATA, folder, "MANIFEST")) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    name, page, ref, tolerance = line.split()[:4]
                    entries.append((name, int(page), ref, int(tolerance)))
        for label, decode in decoders.items():
            right, wrong = 0, []
            for name, page, ref, tolerance in entries:
                path = os.path.join(DATA, folder, name)
                try:
                    d = largest_difference(decode(path, page), reference(os.path.join(DATA, folder, ref)))
                except Exception as e:  # a refusal counts as wrong
                    wrong.append("%s (refused: %s)" % (name, str(e)[:60]))
                    continue
                if d <= tolerance + 1 / 257:
                    right += 1
                else:
                    wrong.append("%s[%d] (%.0f levels)" % (name, page, d))
            print("%-5s %-15s %2d of %2d right" % (folder, label, right, len(entries)))
            for w in wrong:
                print("        " + w)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
