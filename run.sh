#!/usr/bin/env bash
# Installs what building and running need, builds the program and its PDF module (no tests or
# benchmarks), and starts the program with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
cmake --preset app
cmake --build --preset app
exec build/create-thumbnail "$@"
