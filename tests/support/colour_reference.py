"""Makes test pictures with an ICC profile, and converts pictures to sRGB, with
Pillow and its ImageCms (lcms2): the reference the program's colours are
compared with.

  colour_reference.py make OUT PROFILE MODE   a photo-like picture (64 x 48) in MODE
                                              (RGB, CMYK or L for grey), saved by the extension of OUT
                                              with PROFILE embedded ("-": none)
  colour_reference.py chunk OUT NAME HEX      an 8 x 8 PNG of grey 128 with one more chunk
                                              (NAME, its data in hexadecimal), as cameras and
                                              editors write sRGB and gAMA chunks
  colour_reference.py srgb IN PROFILE OUT     IN's pixels converted from PROFILE ("-": the
                                              one IN carries) to sRGB, perceptual intent with
                                              black-point compensation, as raw R, G, B bytes
"""
import io
import sys

from PIL import Image, ImageCms, PngImagePlugin

WIDTH, HEIGHT = 64, 48


def photo(mode):
    # Smooth ramps with saturated corners: the colours that differ most
    # between wide-gamut spaces and sRGB.
    image = Image.new(mode, (WIDTH, HEIGHT))
    pixels = image.load()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            a, b = x * 255 // (WIDTH - 1), y * 255 // (HEIGHT - 1)
            if mode == "CMYK":
                pixels[x, y] = (a, b, 255 - a, (a + b) // 4)
            elif mode == "L":
                pixels[x, y] = (a + b) // 2
            else:
                pixels[x, y] = (a, b, 255 - (a + b) // 2)
    return image


def make(out, profile, mode):
    image = photo(mode)
    options = {}
    if profile != "-":
        with open(profile, "rb") as f:
            options["icc_profile"] = f.read()
    if out.lower().endswith((".jpg", ".jpeg")):
        options["quality"] = 100
        options["subsampling"] = 0
    image.save(out, **options)


def chunk(out, name, data):
    info = PngImagePlugin.PngInfo()
    info.add(name.encode("ascii"), bytes.fromhex(data))
    Image.new("RGB", (8, 8), (128, 128, 128)).save(out, pnginfo=info)


def srgb(path, profile, out):
    image = Image.open(path)
    if profile == "-":
        source = ImageCms.ImageCmsProfile(io.BytesIO(image.info["icc_profile"]))
    else:
        source = ImageCms.getOpenProfile(profile)
    converted = ImageCms.profileToProfile(
        image, source, ImageCms.createProfile("sRGB"), renderingIntent=0,  # perceptual
        outputMode="RGB", flags=ImageCms.FLAGS["BLACKPOINTCOMPENSATION"])
    with open(out, "wb") as f:
        f.write(converted.tobytes())


if __name__ == "__main__":
    {"make": make, "chunk": chunk, "srgb": srgb}[sys.argv[1]](*sys.argv[2:])
