#!/usr/bin/python3
"""Writes N photo-like 24-megapixel JPEGs (6000 x 4000) of 7 to 12 MB each,
as a camera would, for the batch benchmark.

    bench/make-photo-corpus.py FOLDER N [WORKERS]

A few base scenes with a natural (1/f-like) spread of detail are made once;
each file is one of them with its own sensor-like noise, which is what makes
a camera's JPEG that large. The noise comes from a field larger than the
picture, cut at a different place for every file, so that no two files are
alike and the corpus is made fast. Files already there are kept.
"""
import os
import sys
from multiprocessing import Pool

import numpy as np
from PIL import Image

# CT_PHOTO_SIZE=WIDTHxHEIGHT makes smaller photos for runs of many thousands.
WIDTH, HEIGHT = (int(v) for v in os.environ.get("CT_PHOTO_SIZE", "6000x4000").split("x"))
BASE_SCENES = 4
# Noise strength (in levels) and JPEG quality give files of about 7 to 12 MB.
NOISE_SIGMA = (5.0, 9.0)
JPEG_QUALITY = 92
NOISE_MARGIN = 256
# The noise field is stored as int8 in steps of 1/NOISE_STEPS of a standard deviation.
NOISE_STEPS = 20

_scenes = None
_noise = None


def scene(seed):
    """Detail at every scale, as in a photo: random fields from coarse to
    fine, each upsampled smoothly and weighted by its scale."""
    rng = np.random.default_rng(seed)
    picture = np.zeros((HEIGHT, WIDTH, 3), np.float32)
    for level, cells in enumerate((6, 24, 96, 384, 1536)):
        shape = (cells * HEIGHT // WIDTH + 1, cells)
        # Brightness varies more than hue, as in most photos.
        brightness = rng.uniform(0, 255, shape + (1,))
        hue = rng.uniform(-128, 128, shape + (3,)) * 0.35
        coarse = np.clip(brightness + hue, 0, 255).astype(np.uint8)
        layer = np.asarray(Image.fromarray(coarse).resize((WIDTH, HEIGHT), Image.BICUBIC), np.float32)
        picture += (layer - 128) * (0.9 / (level + 1.2))
    picture += 128
    return np.clip(picture, 0, 255).astype(np.uint8)


def make_shared(folder):
    """The scenes and the noise field, made once and shared by every worker
    through the page cache (memory-mapped), so that many workers fit."""
    paths = [os.path.join(folder, ".scene%d.npy" % s) for s in range(BASE_SCENES)]
    for s, path in enumerate(paths):
        if not os.path.exists(path):
            np.save(path, scene(1000 + s))
    noise_path = os.path.join(folder, ".noise.npy")
    if not os.path.exists(noise_path):
        rng = np.random.default_rng(7)
        noise = rng.standard_normal((HEIGHT + NOISE_MARGIN, WIDTH + NOISE_MARGIN, 3), np.float32) * NOISE_STEPS
        np.save(noise_path, np.clip(noise, -127, 127).astype(np.int8))
    return paths, noise_path


def start_worker(scene_paths, noise_path):
    global _scenes, _noise
    _scenes = [np.load(p, mmap_mode="r") for p in scene_paths]
    _noise = np.load(noise_path, mmap_mode="r")


def make(job):
    path, index = job
    if os.path.exists(path):
        return
    rng = np.random.default_rng(index)
    dy, dx = rng.integers(0, NOISE_MARGIN, 2)
    gain = int(round(rng.uniform(*NOISE_SIGMA) * 256 / NOISE_STEPS))
    picture = _noise[dy:dy + HEIGHT, dx:dx + WIDTH].astype(np.int16)
    picture *= gain
    picture >>= 8
    picture += _scenes[index % BASE_SCENES]
    np.clip(picture, 0, 255, out=picture)
    Image.fromarray(picture.astype(np.uint8)).save(path + ".part", "JPEG", quality=JPEG_QUALITY)
    os.rename(path + ".part", path)


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    workers = int(sys.argv[3]) if len(sys.argv) > 3 else os.cpu_count()
    os.makedirs(folder, exist_ok=True)
    scene_paths, noise_path = make_shared(folder)
    jobs = [(os.path.join(folder, "photo%04d.jpg" % i), i) for i in range(count)]
    with Pool(workers, initializer=start_worker, initargs=(scene_paths, noise_path)) as pool:
        pool.map(make, jobs, chunksize=1)


if __name__ == "__main__":
    main()
