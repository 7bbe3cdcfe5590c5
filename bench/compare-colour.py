#!/usr/bin/python3
"""Colour management side by side: our conversion of a 24-megapixel Adobe RGB
photo to sRGB against Pillow's ImageCms (both lcms2, perceptual intent with
black-point compensation) on the same decoded pixels, and what the profile and
metadata cost on each step of the user's path (plain file against the same
pixels with a profile, EXIF and XMP).

    bench/compare-colour.py BUILD_DIR [RUNS] [FOLDER]

FOLDER (default: a temporary one) receives plain.jpg and profiled.jpg.
"""
import io
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageCms


def pillow_conversion_ms(path, runs):
    image = Image.open(path)
    image.load()
    source = ImageCms.ImageCmsProfile(io.BytesIO(image.info["icc_profile"]))
    srgb = ImageCms.createProfile("sRGB")
    transform = ImageCms.buildTransform(source, srgb, "RGB", "RGB", renderingIntent=0,
                                        flags=ImageCms.FLAGS["BLACKPOINTCOMPENSATION"])
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        ImageCms.applyTransform(image, transform)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def ours(build, folder, runs):
    out = subprocess.run(
        [os.path.join(build, "bench_colour"), "--benchmark_format=json",
         f"--benchmark_repetitions={runs}", "--benchmark_report_aggregates_only=true"],
        env=dict(os.environ, CT_BENCH_COLOUR_DIR=folder), check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"].replace("/real_time", "")] = b["real_time"]
    return medians


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    folder = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(prefix="colour-bench-")
    subprocess.run([os.path.join(build, "bench_colour"), "--make", folder], check=True)
    pillow = pillow_conversion_ms(os.path.join(folder, "profiled.jpg"), runs)
    medians = ours(build, folder, runs)
    print("Conversion of 6000 x 4000 Adobe RGB pixels to sRGB, medians of %d runs:" % runs)
    for name, label in (("BM_ConvertToSrgb/0", "ours, 1 thread"), ("BM_ConvertToSrgb/1", "ours, all threads")):
        print("  %-22s %8.1f ms   Pillow / ours = %.2f" % (label, medians[name], pillow / medians[name]))
    print("  %-22s %8.1f ms" % ("Pillow ImageCms", pillow))
    print("What the profile and metadata cost (profiled / plain):")
    for step in ("BM_Read", "BM_Show", "BM_StripThumbnail", "BM_Thumbnail", "BM_WriteFullSizeTiff"):
        plain, profiled = medians[step + "/0"], medians[step + "/1"]
        print("  %-22s %8.1f ms -> %8.1f ms   x %.2f" % (step[3:], plain, profiled, profiled / plain))


if __name__ == "__main__":
    main()
