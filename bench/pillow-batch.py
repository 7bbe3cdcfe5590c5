#!/usr/bin/python3
"""Pillow doing the batch job, one worker process per processor given: for
every file NAME.jpg of the list, NAME.tif (full size, uncompressed) and
NAME_thumbnail.jpg (fitted into 150 x 116 with Lanczos, JPEG quality 3).

    bench/pillow-batch.py LIST OUTDIR WORKERS
"""
import os
import sys
from multiprocessing import Pool

from PIL import Image

BOX = (150, 116)
THUMBNAIL_QUALITY = 3
_out = None


def start_worker(out):
    global _out
    _out = out


def job(path):
    base = os.path.join(_out, os.path.basename(path).split(".")[0])
    with Image.open(path) as picture:
        picture.load()
        picture.save(base + ".tif", "TIFF")  # uncompressed: Pillow's default
        picture.thumbnail(BOX, Image.LANCZOS)
        picture.save(base + "_thumbnail.jpg", "JPEG", quality=THUMBNAIL_QUALITY)


def main():
    listing, out, workers = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(listing) as f:
        files = [line.rstrip("\n") for line in f if line.strip()]
    with Pool(workers, initializer=start_worker, initargs=(out,)) as pool:
        pool.map(job, files, chunksize=1)


if __name__ == "__main__":
    main()
