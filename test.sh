#!/usr/bin/env bash
# Installs what is missing (building and testing), builds everything, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run test
cmake --preset release -DCT_REQUIRE_ALL_CODECS=ON
cmake --build --preset release
export QT_QPA_PLATFORM=offscreen
ctest --preset release -j "$(nproc)"
