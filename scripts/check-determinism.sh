#!/usr/bin/env bash
# The batch mode writes the same bytes from the same inputs, run after run and
# whatever the number of workers: the folders are written RUNS times with
# --jobs 1 and RUNS times with --jobs JOBS, and every output is compared byte
# for byte with the first run's. Fails when any file differs, is missing or
# extra, or when the first run wrote nothing.
#
#   scripts/check-determinism.sh [BUILD_DIR] [FOLDER...]   (default: build tests/data)
#
# Environment:
#   JOBS     the workers of the parallel runs (default 12)
#   RUNS     runs of each kind (default 2)
#   OPTIONS  further options of --create-and-save, e.g. "--tiff-compression zstd --shadow"
#   WORK     where the outputs go (default: a temporary folder, removed at the end)
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
shift || true
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=("$here/tests/data")
program="$build/create-thumbnail"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
jobs="${JOBS:-12}"
runs="${RUNS:-2}"
read -r -a options <<< "${OPTIONS:-}"

work="${WORK:-}"
if [ -z "$work" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi

run() {  # NAME JOBS: one batch run into WORK/NAME; failing files are expected in a test corpus
  rm -rf "${work:?}/$1"
  mkdir -p "$work/$1"
  local start=$SECONDS
  "$program" --create-and-save -r -q --jobs "$2" "${options[@]}" -o "$work/$1" "${folders[@]}" 2> "$work/$1.log" || true
  echo "$1: --jobs $2, $(find "$work/$1" -type f | wc -l) files in $((SECONDS - start)) s"
}

names=()
for ((i = 1; i <= runs; ++i)); do
  run "jobs1-$i" 1
  names+=("jobs1-$i")
  run "jobs$jobs-$i" "$jobs"
  names+=("jobs$jobs-$i")
done

python3 - "$work" "${names[@]}" <<'EOF'
import filecmp, os, sys

work, first, others = sys.argv[1], sys.argv[2], sys.argv[3:]

def files(run):
    root = os.path.join(work, run)
    return {os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs}

reference = files(first)
if not reference:
    sys.exit(f"{first} wrote nothing")
failed = False
for run in others:
    written = files(run)
    missing, extra = sorted(reference - written), sorted(written - reference)
    differ = sorted(f for f in reference & written
                    if not filecmp.cmp(os.path.join(work, first, f), os.path.join(work, run, f), shallow=False))
    print(f"{run} against {first}: {len(reference & written)} files compared, "
          f"{len(differ)} differ, {len(missing)} missing, {len(extra)} extra")
    for kind, names in (("differs", differ), ("missing", missing), ("extra", extra)):
        for name in names[:20]:
            print(f"  {kind}: {name}")
    failed |= bool(differ or missing or extra)
sys.exit(1 if failed else 0)
EOF
