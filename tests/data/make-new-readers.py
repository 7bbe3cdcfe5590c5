#!/usr/bin/python3
"""Remakes the HEIF, AVIF, WebP and JPEG XL samples under tests/data/{heif,webp,jxl}
with Debian's own encoders, and the reference decodes of each with the format's own
decoding tool (see tests/data/README.md).  Run from anywhere:
    /usr/bin/python3 tests/data/make-new-readers.py
Needs libheif-examples, libavif-bin, ffmpeg, webp, libjxl-tools, libjpeg-turbo-progs, imagemagick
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
    args = [str(a) for a in args]
    if args[0] == "convert":  # no time stamps: a rerun writes the same bytes
        args[-1:-1] = ["-define", "png:exclude-chunk=date,time"]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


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
    # An image sequence of three frames (the pattern shifted and brightened): avifenc stores the first frame
    # also as the primary image, which is the picture; avifdec decodes that first frame.
    sequence = frames(work, 3)
    run("avifenc", "-j", "1", "-s", "6", "-y", "444", "--min", "10", "--max", "20", "--fps", "10", *sequence,
        "-o", os.path.join(heif, "sequence.avifs"))
    run("avifdec", "-j", "1", os.path.join(heif, "sequence.avifs"), os.path.join(heif, "sequence.avifs.png"))
    # The same frames as tracks alone, with no primary image (FFmpeg's MP4 muxer under the AVIF sequence
    # brand): the reader takes the first frame; avifdec decodes it too.
    run("ffmpeg", "-loglevel", "error", "-y", "-framerate", "10", "-i", os.path.join(work, "frame%d.png"),
        "-c:v", "libaom-av1", "-cpu-used", "6", "-crf", "12", "-threads", "1", "-pix_fmt", "yuv444p", "-brand", "avis",
        "-f", "mp4", os.path.join(heif, "tracks-only.avifs"))
    run("avifdec", "-j", "1", os.path.join(heif, "tracks-only.avifs"), os.path.join(heif, "tracks-only.avifs.png"))
    # The guard's case: a small file whose header claims 100000 x 100000 pixels.
    claim_size(os.path.join(heif, "lossy.heic"), os.path.join(heif, "claims-100000x100000.heic"), 100000, 100000)


    webp_samples(work, src8, src8a, exif_jpeg)
    jxl_samples(work, src16, src8a, exif_jpeg)


def frames(work, count):
    """count 64 x 48 frames: the pattern shifted and tinted a little more in each."""
    base = Image.open(os.path.join(work, "src8.png"))
    paths = []
    for i in range(count):
        frame = Image.new("RGB", (WIDTH, HEIGHT))
        frame.paste(base, (i * 5, i * 3))
        frame = Image.eval(frame, lambda v, i=i: min(255, v + 20 * i))
        paths.append(os.path.join(work, "frame%d.png" % i))
        frame.save(paths[-1])
    return paths


def animated_gif(work):
    """A GIF of a full first frame and two smaller frames over it, the third disposed of by going back to
    the frame before it: a viewer composites what each frame shows."""
    patch = os.path.join(work, "patch.png")
    Image.new("RGB", (20, 16), (250, 200, 0)).save(patch)
    gif = os.path.join(work, "anim.gif")
    run("convert", "-delay", "10", os.path.join(work, "src8.png"), "-page", "+10+8", patch, "-dispose", "previous",
        "-page", "+30+20", patch, "-page", "+4+30", patch, "-loop", "0", gif)
    return gif


def coalesced_frames(source, prefix, count):
    """ImageMagick's composited frames of an animation, as prefix.N.png."""
    run("convert", source, "-coalesce", "PNG32:" + prefix + ".%d.png")
    return [prefix + ".%d.png" % i for i in range(count)]


def pillow_frames_agree(path, references):
    with Image.open(path) as animation:
        assert animation.n_frames == len(references), (path, animation.n_frames)
        for i, reference in enumerate(references):
            animation.seek(i)
            other = os.path.join(os.path.dirname(reference), "pillow.png")
            animation.convert("RGBA").save(other)
            assert largest_difference(reference, other) == 0, (path, i)
            os.remove(other)


def webp_samples(work, src8, src8a, exif_jpeg):
    webp = os.path.join(HERE, "webp")
    os.makedirs(webp, exist_ok=True)

    def still(name, source, *args, reference=None):
        run("cwebp", "-quiet", *args, source, "-o", os.path.join(webp, name))
        if reference:
            run("convert", reference, "PNG32:" + os.path.join(webp, name + ".png"))
            other = os.path.join(work, "dwebp.png")
            run("dwebp", "-quiet", os.path.join(webp, name), "-o", other)
            assert largest_difference(os.path.join(webp, name + ".png"), other) == 0, name
        else:
            run("dwebp", "-quiet", os.path.join(webp, name), "-o", os.path.join(webp, name + ".png"))

    still("lossy.webp", src8, "-q", "80")
    still("lossy-alpha.webp", src8a, "-q", "80")
    # Lossless: the source itself is the reference, and dwebp agrees.
    still("lossless-alpha.webp", src8a, "-lossless", "-exact", reference=src8a)
    # A JPEG with an Adobe RGB profile and EXIF, its metadata kept by cwebp.
    tagged = os.path.join(work, "tagged.jpg")
    run("convert", exif_jpeg, "-profile", "/usr/share/color/icc/ghostscript/a98.icc", tagged)
    still("profile-exif.webp", tagged, "-q", "90", "-metadata", "all")
    # gif2webp keeps a GIF's frames losslessly: ImageMagick's composited frames of the GIF are the
    # reference, and Pillow's decode of the WebP agrees.
    gif = animated_gif(work)
    anim = os.path.join(webp, "gif2webp.webp")
    run("gif2webp", "-quiet", gif, "-o", anim)
    pillow_frames_agree(anim, coalesced_frames(gif, anim, 4))
    # img2webp: six lossless frames, which the encoder stores as changed rectangles.
    sources = frames(work, 6)
    anim = os.path.join(webp, "img2webp.webp")
    run("img2webp", "-lossless", "-d", "100", *sources, "-o", anim)
    references = []
    for i, source in enumerate(sources):
        references.append(anim + ".%d.png" % i)
        run("convert", source, "PNG32:" + references[-1])
    pillow_frames_agree(anim, references)


def jxl_samples(work, src16, src8a, exif_jpeg):
    jxl = os.path.join(HERE, "jxl")
    os.makedirs(jxl, exist_ok=True)

    def encode(name, source, *args):
        run("cjxl", "--quiet", *args, source, os.path.join(jxl, name))

    # Lossless 16 bits: the source is the reference, and djxl agrees.
    encode("sixteen-bit.jxl", src16, "-d", "0")
    run("convert", src16, "-depth", "16", "PNG64:" + os.path.join(jxl, "sixteen-bit.jxl.png"))
    run("djxl", "--quiet", os.path.join(jxl, "sixteen-bit.jxl"), os.path.join(work, "djxl.png"))
    assert largest_difference(os.path.join(jxl, "sixteen-bit.jxl.png"), os.path.join(work, "djxl.png")) == 0
    # Floating-point samples (a PFM: linear light, as cjxl takes it): djxl's 16-bit decode is the reference.
    pfm = os.path.join(work, "float.pfm")
    with open(pfm, "wb") as f:
        f.write(b"PF\n%d %d\n-1.0\n" % (WIDTH, HEIGHT))
        for y in reversed(range(HEIGHT)):  # PFM rows go from the bottom up
            for x in range(WIDTH):
                f.write(struct.pack("<fff", *(v / 65535 for v in pattern(x, y)[:3])))
    encode("float.jxl", pfm, "-d", "0")
    run("djxl", "--quiet", "--bits_per_sample=16", os.path.join(jxl, "float.jxl"), os.path.join(jxl, "float.jxl.png"))
    # Grey with alpha, lossless: the source is the reference.
    grey = os.path.join(work, "grey-alpha.png")
    Image.open(src8a).convert("LA").save(grey)
    encode("grey-alpha.jxl", grey, "-d", "0")
    run("convert", grey, "PNG32:" + os.path.join(jxl, "grey-alpha.jxl.png"))
    encode("lossy-alpha.jxl", src8a, "-d", "1")
    run("djxl", "--quiet", os.path.join(jxl, "lossy-alpha.jxl"), os.path.join(jxl, "lossy-alpha.jxl.png"))
    # A JPEG with EXIF orientation 6, recompressed losslessly: its pixels as libjpeg decodes them, turned
    # upright (djpeg, then ImageMagick's -rotate 90).
    encode("from-jpeg-orientation-6.jxl", exif_jpeg, "--lossless_jpeg=1")
    decoded = os.path.join(work, "djpeg.ppm")
    subprocess.run(["djpeg", "-outfile", decoded, exif_jpeg], check=True)
    run("convert", decoded, "-rotate", "90", "PNG24:" + os.path.join(jxl, "from-jpeg-orientation-6.jxl.png"))
    # An animation of three lossless frames from an APNG (Pillow's): the frames are the reference.
    sources = [Image.open(path).convert("RGB") for path in frames(work, 3)]
    apng = os.path.join(work, "anim.png")
    sources[0].save(apng, save_all=True, append_images=sources[1:], duration=100, loop=0)
    encode("animated.jxl", apng, "-d", "0")
    for i, frame in enumerate(sources):
        frame.convert("RGBA").save(os.path.join(jxl, "animated.jxl.%d.png" % i))


main()
