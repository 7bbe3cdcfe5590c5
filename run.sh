#!/usr/bin/env bash
# Installs what building and running need, builds the program and its PDF module (no tests or
# benchmarks), and starts the program with the given arguments. Works from any folder: the
# arguments are passed on as given, so relative paths are the caller's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/install-deps.sh" run
(cd "$here" && cmake --preset app && cmake --build --preset app)
exec "$here/build/create-thumbnail" "$@"
