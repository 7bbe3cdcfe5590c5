#!/usr/bin/env bash
# Installs what is missing, builds the Release configuration and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
exec build/create-thumbnail "$@"
