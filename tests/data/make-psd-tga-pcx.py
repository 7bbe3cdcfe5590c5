#!/usr/bin/python3
"""Remakes tests/data/psd, tests/data/tga and tests/data/pcx: small pictures
written by GIMP (script-fu in batch mode), ImageMagick and Pillow, and, for
layouts that none of them writes, by the small writers below, each beside a
reference decode by another program (GIMP's or Pillow's loader). Every
reference is checked against the picture the file was made from before it is
kept, so a reference decoder that disagrees stops the script. MANIFEST lists
per line: file, page, reference, tolerance (largest difference in a channel,
in 8-bit levels), writer.

    tests/data/make-psd-tga-pcx.py

Needs Debian's gimp, imagemagick, python3-pil and xvfb (scripts/packages-test.txt).
"""
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image, ImageCms

HERE = os.path.dirname(os.path.abspath(__file__))
IM = "/usr/bin/convert-im6.q16"  # Debian's ImageMagick itself, whatever else is on the PATH
CMYK_PROFILE = "/usr/share/color/icc/ghostscript/default_cmyk.icc"
W, H = 24, 16
WORK = tempfile.mkdtemp()


def fail(message):
    sys.exit("make-psd-tga-pcx: " + message)


# --- the sources -----------------------------------------------------------------

def source_rgba():
    """Gradients on top, an alpha ramp of 0, 60, 120, 180, 255 below, with dark
    colours under the partial alpha (which a white matte would lighten)."""
    im = Image.new("RGBA", (W, H))
    for y in range(H):
        for x in range(W):
            a = 255 if y < 8 else (0, 60, 120, 180, 255)[x % 5]
            im.putpixel((x, y), (x * 10, y * 15, 255 - x * 10, a))
    return im


def source_grey_alpha():
    """The grey case that matters: colour 0 at alpha 180, colour 75 at alpha 60."""
    im = Image.new("LA", (W, H))
    for y in range(H):
        for x in range(W):
            a = 255 if y < 8 else (0, 60, 120, 180, 255)[x % 5]
            v = x * 11 if y < 8 else (0 if x % 2 else 75)
            im.putpixel((x, y), (v, a))
    return im


def source_few_colours(count):
    rgb = source_rgba().convert("RGB")
    return rgb.quantize(count, dither=Image.Dither.NONE)


# --- reference decoders -----------------------------------------------------------

def pillow_rgba(path, page=0):
    im = Image.open(path)
    if page:
        im.seek(page)
    return im.convert("RGBA")


def pillow_cmyk_to_srgb(path):
    """Through the file's own profile, else the standard one."""
    im = Image.open(path)
    if im.mode != "CMYK":
        fail(path + ": Pillow reads it as " + im.mode)
    own = im.info.get("icc_profile")
    cmyk = ImageCms.ImageCmsProfile(io.BytesIO(own)) if own else ImageCms.getOpenProfile(CMYK_PROFILE)
    srgb = ImageCms.createProfile("sRGB")
    flags = ImageCms.FLAGS["BLACKPOINTCOMPENSATION"]
    return ImageCms.profileToProfile(im, cmyk, srgb, renderingIntent=0, outputMode="RGB", flags=flags).convert("RGBA")


def pillow_lab_to_srgb(path):
    im = Image.open(path)
    if im.mode != "LAB":
        fail(path + ": Pillow reads it as " + im.mode)
    lab = ImageCms.createProfile("LAB", 5000)
    srgb = ImageCms.createProfile("sRGB")
    transform = ImageCms.buildTransform(lab, srgb, "LAB", "RGB", renderingIntent=0)
    return ImageCms.applyTransform(im, transform).convert("RGBA")


def run_gimp(script):
    with open(os.path.join(WORK, "batch.scm"), "w") as f:
        f.write(script + "\n(gimp-quit 0)\n")
    with open(os.path.join(WORK, "batch.scm")) as f:
        # Some of GIMP's plug-ins (Targa's) need a display even in batch mode.
        result = subprocess.run(["xvfb-run", "-a", "gimp", "-i", "-b", "-"], stdin=f, capture_output=True, text=True,
                                timeout=600)
    if result.returncode != 0 or re.search(r"(^|\s)Error:", result.stdout + result.stderr):
        fail("gimp failed: " + (result.stdout + result.stderr)[-2000:])


def gimp_decodes(pairs):
    """GIMP's loader on each file: its visible layers merged (alpha kept),
    as a PNG of the image's own precision."""
    lines = []
    for path, png in pairs:
        lines.append(
            '(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "%s" "%s")))'
            '       (layer (car (gimp-image-merge-visible-layers image CLIP-TO-IMAGE))))'
            '  (file-png-save2 RUN-NONINTERACTIVE image layer "%s" "%s" 0 9 0 0 0 0 0 0 0)'
            '  (gimp-image-delete image))' % (path, path, png, png))
    run_gimp("\n".join(lines))
    for _, png in pairs:
        if not os.path.exists(png):
            fail("GIMP did not decode " + png)


# --- checks -----------------------------------------------------------------------

def as_rgba16(im):
    """Pixels as (r, g, b, a) in 16-bit levels, whatever the mode."""
    if im.mode in ("I;16", "I;16B", "I"):
        return [(v, v, v, 65535) for v in im.getdata()]
    if im.mode == "RGBA" or im.mode == "RGB" or im.mode == "L" or im.mode == "LA" or im.mode == "P" or im.mode == "1":
        return [tuple(c * 257 for c in p) for p in im.convert("RGBA").getdata()]
    fail("no comparison for mode " + im.mode)


def read_png16(path):
    """A PNG's pixels in 16-bit levels (Pillow reads 16-bit RGB(A) PNGs only as 8-bit)."""
    data = subprocess.run([IM, path, "-depth", "16", "RGBA:-"], capture_output=True, check=True).stdout
    values = struct.unpack(">%dH" % (len(data) // 2), data)
    return [tuple(values[i:i + 4]) for i in range(0, len(values), 4)]


def largest_difference(a, b):
    """In 8-bit levels, colours compared as shown (weighted by alpha)."""
    worst = 0
    for p, q in zip(a, b):
        worst = max(worst, abs(p[3] - q[3]) / 257)
        for c in range(3):
            worst = max(worst, abs(p[c] * p[3] - q[c] * q[3]) / 65535 / 257)
    return worst


def agree(what, reference, expected, tolerance):
    if len(reference) != len(expected):
        fail(what + ": the reference has another size")
    d = largest_difference(reference, expected)
    if d > tolerance:
        fail("%s: the reference decode differs from the source by %.1f levels (allowed %s)" % (what, d, tolerance))


class Folder:
    def __init__(self, name):
        self.path = os.path.join(HERE, name)
        shutil.rmtree(self.path, ignore_errors=True)
        os.makedirs(self.path)
        self.lines = ["# file page reference tolerance writer"]

    def file(self, name):
        return os.path.join(self.path, name)

    def entry(self, name, page, reference, tolerance, writer):
        self.lines.append("%s %d %s %d %s" % (name, page, reference, tolerance, writer))

    def close(self):
        with open(self.file("MANIFEST"), "w") as f:
            f.write("\n".join(self.lines) + "\n")


def save_png(im, path):
    im.save(path, optimize=True)


# --- small writers for the layouts no program here writes ------------------------------

def psd_bytes(mode, depth, channels, planes, large=False, transparent=False, layers_in_lr16=False,
              colour_data=b"", packbits=False):
    """A PSD (or PSB) of W x H: planes is a list of channels, each a list of
    rows of bytes. A transparent one holds one empty layer with a layer count
    of -1, in the layer info or, as 16-bit files have it, in an "Lr16" block."""
    out = io.BytesIO()
    out.write(b"8BPS" + struct.pack(">H", 2 if large else 1) + b"\0" * 6)
    out.write(struct.pack(">HIIHH", channels, H, W, depth, mode))
    out.write(struct.pack(">I", len(colour_data)) + colour_data)
    out.write(struct.pack(">I", 0))  # no image resources
    length = (lambda n: struct.pack(">Q", n)) if large else (lambda n: struct.pack(">I", n))
    empty_layer = struct.pack(">iiiiH", 0, 0, 0, 0, 0) + b"8BIMnorm" + bytes([255, 0, 0, 0])
    empty_layer += struct.pack(">I", 12) + struct.pack(">II", 0, 0) + b"\0\0\0\0"
    layers = struct.pack(">h", -1) + empty_layer
    if transparent and layers_in_lr16:
        block = b"8BIM" + b"Lr16" + length(len(layers)) + layers
        section = length(0) + struct.pack(">I", 0) + block
        out.write(length(len(section)) + section)
    elif transparent:
        section = length(len(layers)) + layers + struct.pack(">I", 0)
        out.write(length(len(section)) + section)
    else:
        out.write(length(0))
    if not packbits:
        out.write(struct.pack(">H", 0))
        for plane in planes:
            for row in plane:
                out.write(row)
        return out.getvalue()
    out.write(struct.pack(">H", 1))
    packed = [[pack_bits(row) for row in plane] for plane in planes]
    for plane in packed:
        for row in plane:
            out.write(struct.pack(">I" if large else ">H", len(row)))
    for plane in packed:
        for row in plane:
            out.write(row)
    return out.getvalue()


def pack_bits(row):
    out = bytearray()
    i = 0
    while i < len(row):
        run = 1
        while i + run < len(row) and run < 128 and row[i + run] == row[i]:
            run += 1
        if run >= 2:
            out += bytes([257 - run, row[i]])
            i += run
            continue
        start = i
        while i < len(row) and i - start < 128 and (i + 1 >= len(row) or row[i + 1] != row[i]):
            i += 1
        out += bytes([i - start - 1]) + row[start:i]
    return bytes(out)


def planes_of(im, bands, depth=8, matte=False):
    """Channel planes of an RGBA/LA picture, optionally blended over white as
    the format stores a transparent composite."""
    px = list(im.getdata())
    planes = []
    alpha_band = len(im.getbands()) - 1
    for band in bands:
        rows = []
        for y in range(H):
            row = bytearray()
            for x in range(W):
                p = px[y * W + x]
                v = p[band] / 255
                if depth == 32 and band != alpha_band:
                    v = srgb_to_linear(v)  # 32-bit files hold linear light, blended there
                if matte and band != alpha_band:
                    a = p[alpha_band] / 255
                    v = v * a + (1 - a)
                if depth == 8:
                    row.append(round(v * 255))
                elif depth == 16:
                    row += struct.pack(">H", round(v * 65535))
                else:
                    row += struct.pack(">f", v)
            rows.append(bytes(row))
        planes.append(rows)
    return planes


def srgb_to_linear(v):
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def lab16(pixel):
    """An sRGB colour as 16-bit Lab (D50, the chromatic adaptation of sRGB's
    ICC profile): L 0..65535, a and b with 32768 for 0 and 257 a unit."""
    r, g, b = (srgb_to_linear(c / 255) for c in pixel[:3])
    xyz = (0.4360747 * r + 0.3850649 * g + 0.1430804 * b, 0.2225045 * r + 0.7168786 * g + 0.0606169 * b,
           0.0139322 * r + 0.0971045 * g + 0.7141733 * b)
    white = (0.9642, 1.0, 0.8249)
    f = [t ** (1 / 3) if t > 216 / 24389 else (24389 / 27 * t + 16) / 116 for t in (v / w for v, w in zip(xyz, white))]
    lab = (116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2]))
    return (round(lab[0] / 100 * 65535), min(65535, max(0, round(lab[1] * 257 + 32768))),
            min(65535, max(0, round(lab[2] * 257 + 32768))))


def resource(rid, data):
    return b"8BIM" + struct.pack(">H", rid) + b"\0\0" + struct.pack(">I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def tga_footer(attributes_type, extension_at):
    area = bytearray(495)
    area[0:2] = struct.pack("<H", 495)
    area[494] = attributes_type
    return bytes(area) + struct.pack("<II", extension_at, 0) + b"TRUEVISION-XFILE.\0"


def pcx_bytes(bits, planes, palette16, rows, width):
    """An uncompressed-layout PCX (run-length encoded as every reader expects)."""
    bytes_per_line = (width * bits + 7) // 8
    bytes_per_line += bytes_per_line % 2
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, bits, 0, 0, width - 1, len(rows) - 1, 72, 72)
    header += bytes(palette16).ljust(48, b"\0") + b"\0" + struct.pack("<BHH", planes, bytes_per_line, 1)
    header = header.ljust(128, b"\0")
    data = bytearray()
    for row in rows:
        for plane in row:
            line = bytes(plane).ljust(bytes_per_line, b"\0")
            for b in line:
                if b >= 0xC0:
                    data += bytes([0xC1])
                data.append(b)
    return header + bytes(data)


# --- PSD ---------------------------------------------------------------------------

def make_psd():
    folder = Folder("psd")
    rgba = source_rgba()
    grey = source_grey_alpha()
    save_png(rgba, os.path.join(WORK, "rgba.png"))
    save_png(rgba.convert("RGB"), os.path.join(WORK, "rgb.png"))
    save_png(grey, os.path.join(WORK, "greya.png"))
    save_png(source_few_colours(12), os.path.join(WORK, "indexed.png"))
    rgba16 = as_rgba16(rgba)

    # GIMP: the composite of a transparent picture blended over white.
    gimp_files = [("rgb.png", "gimp-rgb.psd", ""), ("rgba.png", "gimp-rgba.psd", ""),
                  ("greya.png", "gimp-grey-alpha.psd", ""), ("indexed.png", "gimp-indexed.psd", "")]
    run_gimp("\n".join(
        '(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "%s" "%s")))'
        '       (layer (car (gimp-image-get-active-layer image))))'
        '  (file-psd-save RUN-NONINTERACTIVE image layer "%s" "%s" 1 0)'
        '  (gimp-image-delete image))' % (os.path.join(WORK, src), src, folder.file(out), out)
        for src, out, _ in gimp_files))
    for src, out, _ in gimp_files:
        folder.entry(out, 0, out + ".png", 1, "GIMP file-psd-save (PackBits)")

    # ImageMagick: transparent composites stored as they are, not over white.
    im_files = [
        ("rgba.png", "im-rgba.psd", []),
        ("greya.png", "im-grey-alpha.psd", []),
        ("rgb.png", "im-rgb16.psd", ["-depth", "16"]),
        ("rgba.png", "im-rgba16.psd", ["-depth", "16"]),
        ("rgb.png", "im-raw.psd", ["-compress", "None"]),
        ("rgb.png", "im-cmyk.psd", ["-colorspace", "CMYK"]),
    ]
    for src, out, options in im_files:
        subprocess.run([IM, os.path.join(WORK, src)] + options + [folder.file(out)], check=True)
        folder.entry(out, 0, out + ".png", 1, "convert " + " ".join(options))
    # A CMYK file with its own press profile (not the standard one).
    profiles = "/usr/share/color/icc/ghostscript/"
    subprocess.run([IM, os.path.join(WORK, "rgb.png"), "-profile", profiles + "srgb.icc", "-profile",
                    profiles + "ps_cmyk.icc", folder.file("im-cmyk-own-profile.psd")], check=True)
    folder.entry("im-cmyk-own-profile.psd", 0, "im-cmyk-own-profile.psd.png", 2,
                 "convert -profile srgb.icc -profile ps_cmyk.icc (ghostscript's)")

    # Layouts no program here writes: by the writer above, from the same sources.
    rgb_planes = planes_of(rgba, [0, 1, 2])
    grey_planes = planes_of(grey, [0])
    # 53 alpha channels after the colours (56 channels, the most there are).
    spare = [[bytes([(x * 7 + c) % 256 for x in range(W)]) for _ in range(H)] for c in range(53)]
    # Lab (no program here writes a Lab PSD): the source's colours as ImageCms
    # converts them at 8 bits, and as computed here at 16.
    lab = ImageCms.applyTransform(rgba.convert("RGB"), ImageCms.buildTransform(
        ImageCms.createProfile("sRGB"), ImageCms.createProfile("LAB", 5000), "RGB", "LAB", renderingIntent=0))
    lab_planes = [[bytes(lab.getchannel(c).tobytes()[y * W:(y + 1) * W]) for y in range(H)] for c in range(3)]
    lab16_planes = [[b"".join(struct.pack(">H", lab16(rgba.getpixel((x, y)))[c]) for x in range(W)) for y in range(H)]
                    for c in range(3)]
    made = {
        "lab.psd": psd_bytes(9, 8, 3, lab_planes, packbits=True),
        "lab16.psd": psd_bytes(9, 16, 3, lab16_planes),
        "rgb-53-alpha-channels.psd": psd_bytes(3, 8, 56, rgb_planes + spare, packbits=True),
        "bitmap.psd": psd_bytes(0, 1, 1, [[bytes(sum((1 << (7 - b)) for b in range(8) if (x8 * 8 + b + y) % 3 == 0)
                                                 for x8 in range(W // 8)) for y in range(H)]]),
        "duotone.psd": psd_bytes(8, 8, 1, grey_planes, colour_data=b"\0\1" + b"\0" * 22),
        "grey-alpha-over-white-16.psd": psd_bytes(1, 16, 2, planes_of(grey, [0, 1], 16, matte=True),
                                                 transparent=True, layers_in_lr16=True, packbits=True),
        "rgba-over-white-16.psd": psd_bytes(3, 16, 4, planes_of(rgba, [0, 1, 2, 3], 16, matte=True),
                                            transparent=True, layers_in_lr16=True, packbits=True),
        "rgba-over-white.psb": psd_bytes(3, 8, 4, planes_of(rgba, [0, 1, 2, 3], matte=True), large=True,
                                         transparent=True, packbits=True),
        "rgb32.psd": psd_bytes(3, 32, 3, planes_of(rgba.convert("RGB").convert("RGBA"), [0, 1, 2], 32)),
        "rgba-over-white-32.psd": psd_bytes(3, 32, 4, planes_of(rgba, [0, 1, 2, 3], 32, matte=True),
                                            transparent=True, layers_in_lr16=False),
    }
    for name, data in made.items():
        with open(folder.file(name), "wb") as f:
            f.write(data)
    # A multichannel picture: ImageMagick's CMYK file with its colour mode
    # set to multichannel; four inks show as the CMYK picture does.
    with open(folder.file("im-cmyk.psd"), "rb") as f:
        cmyk = bytearray(f.read())
    cmyk[24:26] = struct.pack(">H", 7)
    with open(folder.file("multichannel-from-im-cmyk.psd"), "wb") as f:
        f.write(cmyk)

    # References, each checked against its source.
    refs = {}
    gimp_pairs = []
    for name in ["gimp-rgba.psd", "gimp-grey-alpha.psd", "im-grey-alpha.psd", "im-rgb16.psd", "im-rgba16.psd",
                 "rgb-53-alpha-channels.psd", "bitmap.psd"]:
        gimp_pairs.append((folder.file(name), folder.file(name + ".png")))
    gimp_decodes(gimp_pairs)
    for name in ["gimp-rgb.psd", "gimp-indexed.psd", "im-rgba.psd", "im-raw.psd", "duotone.psd"]:
        save_png(pillow_rgba(folder.file(name)), folder.file(name + ".png"))
    save_png(pillow_cmyk_to_srgb(folder.file("im-cmyk.psd")), folder.file("im-cmyk.psd.png"))
    save_png(pillow_cmyk_to_srgb(folder.file("im-cmyk-own-profile.psd")), folder.file("im-cmyk-own-profile.psd.png"))
    # The file's profile matters: the standard one gives other colours.
    standard = ImageCms.profileToProfile(Image.open(folder.file("im-cmyk-own-profile.psd")),
                                         ImageCms.getOpenProfile(CMYK_PROFILE), ImageCms.createProfile("sRGB"),
                                         renderingIntent=0, outputMode="RGB",
                                         flags=ImageCms.FLAGS["BLACKPOINTCOMPENSATION"]).convert("RGBA")
    if largest_difference(as_rgba16(standard), read_png16(folder.file("im-cmyk-own-profile.psd.png"))) < 20:
        fail("im-cmyk-own-profile.psd: its profile gives the standard profile's colours")
    shutil.copy(folder.file("im-cmyk.psd.png"), folder.file("multichannel-from-im-cmyk.psd.png"))
    # Pillow's Lab decode (lcms2 from 8 bits to 8 bits, through its
    # approximating table) strays up to 33 levels from the source where a
    # channel nears 0; it only confirms the colours, and the reference is
    # the source itself.
    agree("lab.psd (Pillow)", as_rgba16(pillow_lab_to_srgb(folder.file("lab.psd"))), as_rgba16(rgba.convert("RGB")), 40)
    save_png(rgba.convert("RGB").convert("RGBA"), folder.file("lab.psd.png"))
    shutil.copy(folder.file("lab.psd.png"), folder.file("lab16.psd.png"))
    # No decoder here reads the composite's transparency stored over white
    # (GIMP and Pillow read the layers, or no alpha), so these files'
    # references are the sources they were made from.
    save_png(grey, folder.file("grey-alpha-over-white-16.psd.png"))
    save_png(rgba, folder.file("rgba-over-white.psb.png"))
    save_png(rgba, folder.file("rgba-over-white-16.psd.png"))
    save_png(rgba, folder.file("rgba-over-white-32.psd.png"))
    # GIMP reads a 32-bit PSD's floats as 16-bit samples, Pillow not at all.
    save_png(rgba.convert("RGB").convert("RGBA"), folder.file("rgb32.psd.png"))

    opaque = [tuple(p[:3]) + (65535,) for p in rgba16]
    checks = {
        "gimp-rgb.psd": (opaque, 0), "gimp-rgba.psd": (rgba16, 1), "gimp-grey-alpha.psd": (as_rgba16(grey), 1),
        "im-rgba.psd": (rgba16, 0), "im-grey-alpha.psd": (as_rgba16(grey), 0), "im-rgb16.psd": (opaque, 0),
        "im-rgba16.psd": (rgba16, 0), "im-raw.psd": (opaque, 0), "rgb-53-alpha-channels.psd": (opaque, 0),
        "duotone.psd": (as_rgba16(grey.convert("L")), 0), "rgb32.psd": (opaque, 1),
        "rgba-over-white-32.psd": (rgba16, 1), "rgba-over-white.psb": (rgba16, 1),
                "gimp-indexed.psd": (as_rgba16(Image.open(os.path.join(WORK, "indexed.png"))), 0),
    }
    # The inks, as Pillow and ImageMagick read them, agree exactly (the
    # press profile then moves the colours off the source's).
    inks = subprocess.run([IM, folder.file("im-cmyk.psd") + "[0]", "-depth", "8", "CMYK:-"], capture_output=True,
                          check=True).stdout
    if Image.open(folder.file("im-cmyk.psd")).tobytes() != inks:
        fail("im-cmyk.psd: Pillow and ImageMagick read other inks")
    for name, (expected, tolerance) in checks.items():
        ref = read_png16(folder.file(name + ".png"))
        agree(name, ref, expected, tolerance)
    # Tolerances where the colours go through lcms2 in another program.
    folder.lines = [l.replace(" im-cmyk.psd.png 1 ", " im-cmyk.psd.png 2 ")
                    for l in folder.lines]
    # The references of the files deeper than 8 bits are 16-bit PNGs: the
    # test then wants the picture kept at 16 bits.
    for name in ["grey-alpha-over-white-16.psd", "rgba-over-white-16.psd", "lab16.psd", "rgb32.psd",
                 "rgba-over-white-32.psd"]:
        png = folder.file(name + ".png")
        subprocess.run([IM, png, "-depth", "16", "-define", "png:exclude-chunks=date,time", "PNG64:" + png], check=True)
    for name in made:
        # 8-bit Lab's steps show most where a channel nears 0: a step of a or b
        # moves such a channel by up to 20 levels.
        folder.entry(name, 0, name + ".png", 20 if name == "lab.psd" else 1, "make-psd-tga-pcx.py")
    folder.entry("multichannel-from-im-cmyk.psd", 0, "multichannel-from-im-cmyk.psd.png", 2,
                 "convert -colorspace CMYK, colour mode set to multichannel")
    folder.close()


# --- Targa ------------------------------------------------------------------------------

def make_tga():
    folder = Folder("tga")
    rgba = source_rgba()
    grey = source_grey_alpha()
    save_png(rgba, os.path.join(WORK, "rgba.png"))
    save_png(rgba.convert("RGB"), os.path.join(WORK, "rgb.png"))
    save_png(grey, os.path.join(WORK, "greya.png"))
    save_png(grey.convert("L"), os.path.join(WORK, "grey.png"))
    save_png(source_few_colours(12), os.path.join(WORK, "indexed.png"))

    # GIMP: file-tga-save RLE origin (0 bottom-left, 1 top-left)
    gimp_files = [("rgba.png", "gimp-rgba-rle.tga", 1, 0), ("rgb.png", "gimp-rgb-top.tga", 0, 1),
                  ("greya.png", "gimp-grey-alpha.tga", 0, 0), ("greya.png", "gimp-grey-alpha-rle-top.tga", 1, 1),
                  ("indexed.png", "gimp-indexed.tga", 0, 0)]
    run_gimp("\n".join(
        '(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "%s" "%s")))'
        '       (layer (car (gimp-image-get-active-layer image))))'
        '  (file-tga-save RUN-NONINTERACTIVE image layer "%s" "%s" %d %d)'
        '  (gimp-image-delete image))' % (os.path.join(WORK, src), src, folder.file(out), out, rle, origin)
        for src, out, rle, origin in gimp_files))
    for _, out, rle, origin in gimp_files:
        folder.entry(out, 0, out + ".png", 0, "GIMP file-tga-save rle=%d origin=%s" % (rle, "top" if origin else "bottom"))

    pillow_files = [(grey, "pillow-grey-alpha-rle.tga", {"compression": "tga_rle"}),
                    (grey.convert("L"), "pillow-grey.tga", {}),
                    (source_few_colours(12), "pillow-palette-rle.tga", {"compression": "tga_rle"}),
                    (rgba, "pillow-rgba.tga", {})]
    for im, out, options in pillow_files:
        im.save(folder.file(out), **options)
        folder.entry(out, 0, out + ".png", 0, "Pillow save " + " ".join("%s=%s" % kv for kv in options.items()))

    # ImageMagick 6 writes its rows top first under a bottom-left origin
    # unless told the orientation.
    subprocess.run([IM, os.path.join(WORK, "rgba.png"), "-orient", "TopLeft", "-compress", "RLE",
                    folder.file("im-rgba.tga")], check=True)
    folder.entry("im-rgba.tga", 0, "im-rgba.tga.png", 0, "convert -orient TopLeft -compress RLE")

    # The alpha attributes of a 2.0 file: Pillow's RGBA file with an extension
    # area saying its fourth bytes are no alpha (type 2: undefined, keep),
    # and premultiplied colours marked as such (type 4).
    with open(folder.file("pillow-rgba.tga"), "rb") as f:
        plain = f.read()
    with open(folder.file("alpha-attributes-none.tga"), "wb") as f:
        f.write(plain + tga_footer(2, len(plain)))
    pre = bytearray(plain)
    offset = 18 + plain[0]
    for i in range(W * H):
        p = offset + 4 * i
        a = pre[p + 3]
        for c in range(3):
            pre[p + c] = (pre[p + c] * a + 127) // 255
    with open(folder.file("alpha-attributes-premultiplied.tga"), "wb") as f:
        f.write(bytes(pre) + tga_footer(4, len(pre)))

    gimp_decodes([(folder.file(n), folder.file(n + ".png")) for _, n, _ in pillow_files])
    for _, n, _, _ in gimp_files:
        save_png(pillow_rgba(folder.file(n)), folder.file(n + ".png"))
    save_png(pillow_rgba(folder.file("im-rgba.tga")), folder.file("im-rgba.tga.png"))
    save_png(pillow_rgba(folder.file("pillow-rgba.tga")).convert("RGB").convert("RGBA"),
             folder.file("alpha-attributes-none.tga.png"))
    save_png(rgba, folder.file("alpha-attributes-premultiplied.tga.png"))
    folder.entry("alpha-attributes-none.tga", 0, "alpha-attributes-none.tga.png", 0,
                 "Pillow save, with an extension area of attributes type 2")
    folder.entry("alpha-attributes-premultiplied.tga", 0, "alpha-attributes-premultiplied.tga.png", 1,
                 "Pillow save, colours premultiplied, extension area of attributes type 4")

    rgba16 = as_rgba16(rgba)
    grey16 = as_rgba16(grey)
    indexed16 = as_rgba16(Image.open(os.path.join(WORK, "indexed.png")))
    checks = {"gimp-rgba-rle.tga": rgba16, "gimp-rgb-top.tga": [p[:3] + (65535,) for p in rgba16],
              "gimp-grey-alpha.tga": grey16, "gimp-grey-alpha-rle-top.tga": grey16, "gimp-indexed.tga": indexed16,
              "pillow-grey-alpha-rle.tga": grey16, "pillow-grey.tga": as_rgba16(grey.convert("L")),
              "pillow-palette-rle.tga": indexed16, "pillow-rgba.tga": rgba16, "im-rgba.tga": rgba16}
    for name, expected in checks.items():
        agree(name, read_png16(folder.file(name + ".png")), expected, 0)
    folder.close()


# --- PCX and DCX ------------------------------------------------------------------------

def make_pcx():
    folder = Folder("pcx")
    two = Image.new("P", (W, H))
    two.putpalette([20, 40, 160, 250, 220, 40])  # dark blue and yellow: not black and white
    for y in range(H):
        for x in range(W):
            two.putpixel((x, y), 1 if (x + y) % 3 == 0 or x < 4 else 0)
    white_black = two.copy()
    white_black.putpalette([255, 255, 255, 0, 0, 0])  # index 0 white: a plain reading inverts it
    sixteen = source_few_colours(16)
    save_png(two, os.path.join(WORK, "two.png"))
    save_png(white_black, os.path.join(WORK, "white-black.png"))
    save_png(sixteen, os.path.join(WORK, "sixteen.png"))
    save_png(source_few_colours(200), os.path.join(WORK, "many.png"))
    save_png(source_rgba().convert("RGB"), os.path.join(WORK, "rgb.png"))

    gimp_files = [("two.png", "gimp-1bit-palette.pcx"), ("white-black.png", "gimp-1bit-white-black.pcx"),
                  ("sixteen.png", "gimp-4bit.pcx"), ("many.png", "gimp-8bit.pcx"), ("rgb.png", "gimp-rgb.pcx")]
    run_gimp("\n".join(
        '(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "%s" "%s")))'
        '       (layer (car (gimp-image-get-active-layer image))))'
        '  (file-pcx-save RUN-NONINTERACTIVE image layer "%s" "%s")'
        '  (gimp-image-delete image))' % (os.path.join(WORK, src), src, folder.file(out), out)
        for src, out in gimp_files))
    for _, out in gimp_files:
        folder.entry(out, 0, out + ".png", 0, "GIMP file-pcx-save")

    pillow_files = [(Image.open(os.path.join(WORK, "white-black.png")).convert("1"), "pillow-1bit.pcx"),
                    (source_rgba().convert("L"), "pillow-grey.pcx"),
                    (source_few_colours(200), "pillow-palette.pcx"), (source_rgba().convert("RGB"), "pillow-rgb.pcx")]
    for im, out in pillow_files:
        im.save(folder.file(out))
        folder.entry(out, 0, out + ".png", 0, "Pillow save")

    subprocess.run([IM, os.path.join(WORK, "rgb.png"), "-type", "Palette", folder.file("im-palette.pcx")], check=True)
    subprocess.run([IM, os.path.join(WORK, "rgb.png"), "-type", "Bilevel", folder.file("im-bilevel.pcx")], check=True)
    subprocess.run([IM, os.path.join(WORK, "rgb.png"), os.path.join(WORK, "sixteen.png"), folder.file("im-two-pages.dcx")],
                   check=True)
    folder.entry("im-palette.pcx", 0, "im-palette.pcx.png", 0, "convert -type Palette")
    folder.entry("im-bilevel.pcx", 0, "im-bilevel.pcx.png", 0, "convert -type Bilevel")
    folder.entry("im-two-pages.dcx", 0, "im-two-pages.dcx-0.png", 0, "convert (two pages)")
    folder.entry("im-two-pages.dcx", 1, "im-two-pages.dcx-1.png", 0, "convert (two pages)")

    # Layouts GIMP, Pillow and ImageMagick do not write: 2 bits in one plane
    # (four header colours) and 1 bit in three planes (eight).
    four = [(0, 0, 0), (200, 30, 30), (30, 200, 30), (240, 240, 90)]
    eight = [(i * 36, 255 - i * 30, (i * 97) % 256) for i in range(8)]
    rows2, rows3, im2, im3 = [], [], Image.new("RGB", (W, H)), Image.new("RGB", (W, H))
    for y in range(H):
        line = bytearray((W * 2 + 7) // 8)
        planes = [bytearray((W + 7) // 8) for _ in range(3)]
        for x in range(W):
            i2 = (x // 3 + y) % 4
            line[x // 4] |= i2 << (6 - 2 * (x % 4))
            im2.putpixel((x, y), four[i2])
            i3 = (x + y // 2) % 8
            for p in range(3):
                if i3 >> p & 1:
                    planes[p][x // 8] |= 0x80 >> (x % 8)
            im3.putpixel((x, y), eight[i3])
        rows2.append([line])
        rows3.append(planes)
    with open(folder.file("2bit-one-plane.pcx"), "wb") as f:
        f.write(pcx_bytes(2, 1, [c for rgb in four for c in rgb], rows2, W))
    with open(folder.file("1bit-three-planes.pcx"), "wb") as f:
        f.write(pcx_bytes(1, 3, [c for rgb in eight for c in rgb], rows3, W))
    save_png(im2.convert("RGBA"), folder.file("2bit-one-plane.pcx.png"))
    save_png(im3.convert("RGBA"), folder.file("1bit-three-planes.pcx.png"))
    folder.entry("2bit-one-plane.pcx", 0, "2bit-one-plane.pcx.png", 0, "make-psd-tga-pcx.py")
    folder.entry("1bit-three-planes.pcx", 0, "1bit-three-planes.pcx.png", 0, "make-psd-tga-pcx.py")

    # References: GIMP's loader for the 1-bit files (Pillow shows every
    # 1-bit PCX as black and white) and the 4-bit one (which Pillow does not
    # read), Pillow's for the rest.
    gimp_decodes([(folder.file(n), folder.file(n + ".png"))
                  for n in ["gimp-1bit-palette.pcx", "gimp-1bit-white-black.pcx", "pillow-1bit.pcx", "gimp-4bit.pcx"]])
    for name in ["gimp-8bit.pcx", "gimp-rgb.pcx", "pillow-grey.pcx", "pillow-palette.pcx",
                 "pillow-rgb.pcx", "im-palette.pcx", "im-bilevel.pcx"]:
        save_png(pillow_rgba(folder.file(name)), folder.file(name + ".png"))
    # Pillow reads a DCX's later pages as index 0 throughout: ImageMagick's decode.
    for page in range(2):
        subprocess.run([IM, folder.file("im-two-pages.dcx") + "[%d]" % page, "-depth", "8",
                        "-define", "png:exclude-chunks=date,time", "PNG32:" + folder.file("im-two-pages.dcx-%d.png" % page)],
                       check=True)

    checks = {"gimp-1bit-palette.pcx": two, "gimp-1bit-white-black.pcx": white_black, "gimp-4bit.pcx": sixteen,
              "gimp-8bit.pcx": Image.open(os.path.join(WORK, "many.png")), "gimp-rgb.pcx": Image.open(os.path.join(WORK, "rgb.png")),
              "pillow-1bit.pcx": white_black, "pillow-rgb.pcx": Image.open(os.path.join(WORK, "rgb.png")),
              "pillow-palette.pcx": Image.open(os.path.join(WORK, "many.png")),
              "im-two-pages.dcx-0": Image.open(os.path.join(WORK, "rgb.png")), "im-two-pages.dcx-1": sixteen}
    for name, expected in checks.items():
        agree(name, read_png16(folder.file(name + ".png")), as_rgba16(expected), 0)
    folder.close()


def main():
    try:
        make_psd()
        make_tga()
        make_pcx()
    finally:
        shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    main()
