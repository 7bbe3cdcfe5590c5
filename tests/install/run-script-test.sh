#!/usr/bin/env bash
# ./run.sh started from another folder passes its arguments on as given, so that a path
# relative to the caller's folder reaches the program unchanged and the program starts in the
# caller's folder. The copy of the script runs against stand-ins for the installer, CMake and
# the program, so nothing is built.
#   run-script-test.sh SOURCE_DIR
set -euo pipefail
source=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
clone="$tmp/clone with space"
mkdir -p "$clone/scripts" "$clone/build" "$tmp/bin" "$tmp/caller/photos"
cp "$source/run.sh" "$clone/run.sh"
chmod +x "$clone/run.sh"
printf '#!/bin/sh\nexit 0\n' >"$clone/scripts/install-deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/cmake"
cat >"$clone/build/create-thumbnail" <<'PROGRAM'
#!/bin/sh
pwd >"$CT_RUN_TEST_LOG"
for arg in "$@"; do printf '%s\n' "$arg" >>"$CT_RUN_TEST_LOG"; done
PROGRAM
chmod +x "$clone/scripts/install-deps.sh" "$tmp/bin/cmake" "$clone/build/create-thumbnail"
: >"$tmp/caller/photos/a.jpg"

cd "$tmp/caller"
CT_RUN_TEST_LOG="$tmp/log" PATH="$tmp/bin:$PATH" "$clone/run.sh" photos/a.jpg "b c.jpg"
expected=$(printf '%s\n%s\n%s' "$tmp/caller" "photos/a.jpg" "b c.jpg")
if [ "$(cat "$tmp/log")" != "$expected" ]; then
  echo "run.sh passed on:" >&2; cat "$tmp/log" >&2
  echo "expected:" >&2; echo "$expected" >&2
  exit 1
fi
echo "run.sh from another folder passes its arguments on as given"
