#!/usr/bin/env bash
# Installs the Debian packages of the named lists that are not installed yet.
# Usage: scripts/install-deps.sh run [test]
#   run   building and running the program (scripts/packages-run.txt)
#   test  tests, benchmarks and fuzzing (scripts/packages-test.txt)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || set -- run

wanted=()
for list in "$@"; do
  file="$here/packages-$list.txt"
  [ -f "$file" ] || { echo "install-deps.sh: no package list '$list' ($file)" >&2; exit 2; }
  mapfile -t -O "${#wanted[@]}" wanted < <(grep -v -E '^\s*(#|$)' "$file")
done

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
