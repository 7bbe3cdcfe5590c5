#!/usr/bin/env bash
# ./run.sh's configuration (preset app) must configure without the packages
# only tests and benchmarks need: CMake is told they are not there.
#   app-configure-test.sh CMAKE SOURCE_DIR
set -euo pipefail
cmake=$1 source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$source"
"$cmake" --preset app -B "$tmp/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_GMock=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$tmp/log" 2>&1 || { cat "$tmp/log" >&2; exit 1; }
