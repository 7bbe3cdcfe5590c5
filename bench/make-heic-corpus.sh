#!/bin/sh
# Writes N phone-like HEIC files (4032 x 3024, 12 MP) into FOLDER, as a phone
# makes them: a photo-like scene with the sensor-like noise of
# make-photo-corpus.py (each file its own), HEVC at quality 85 with a
# 320 x 240 thumbnail (heif-enc from libheif-examples).
#   bench/make-heic-corpus.sh FOLDER N [WORKERS]
set -eu
folder=${1:?usage: make-heic-corpus.sh FOLDER N [WORKERS]}
count=${2:?usage: make-heic-corpus.sh FOLDER N [WORKERS]}
workers=${3:-$(nproc)}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$folder/jpeg"
/usr/bin/python3 - "$here/make-photo-corpus.py" "$folder/jpeg" "$count" "$workers" <<'PY'
import importlib.util
import sys

found = importlib.util.spec_from_file_location("corpus", sys.argv[1])
corpus = importlib.util.module_from_spec(found)
sys.modules["corpus"] = corpus  # the workers find its functions by name
found.loader.exec_module(corpus)
corpus.WIDTH, corpus.HEIGHT = 4032, 3024
corpus.JPEG_QUALITY = 97  # the HEVC encoder, not the JPEG, should set what is lost
sys.argv = sys.argv[1:]
corpus.main()
PY
ls "$folder/jpeg"/photo*.jpg | xargs -P "$workers" -I{} sh -c \
  'out="$0/$(basename "{}" .jpg).heic"; [ -f "$out" ] || heif-enc -q 85 -t 320 -o "$out" "{}" >/dev/null' "$folder"
rm -rf "$folder/jpeg"
ls "$folder"/*.heic | wc -l
