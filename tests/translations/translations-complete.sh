#!/usr/bin/env bash
# Every text of the window and the batch mode has a translation in every
# language: lupdate, run over the sources into copies of the translation
# files, finds no text that is new or unfinished.
#   translations-complete.sh LUPDATE SOURCE_DIR
set -euo pipefail
lupdate=$1 source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
shopt -s nullglob
files=("$source"/translations/create-thumbnail_*.ts)
[ ${#files[@]} -ge 4 ] || { echo "FAILED: expected the translation files under $source/translations" >&2; exit 1; }
cp "${files[@]}" "$tmp/"
copies=("$tmp"/*.ts)
"$lupdate" -no-obsolete -locations none "$source/src/app" "$source/src/commands" "$source/src/widgets" -ts "${copies[@]}" \
  >"$tmp/lupdate.log" 2>&1 || { cat "$tmp/lupdate.log" >&2; exit 1; }
status=0
for copy in "${copies[@]}"; do
  unfinished=$(grep -c 'type="unfinished"' "$copy" || true)
  if [ "$unfinished" != 0 ]; then
    echo "FAILED: $(basename "$copy") has $unfinished texts without a translation:" >&2
    grep -B3 'type="unfinished"' "$copy" | grep '<source>' >&2 || true
    status=1
  fi
done
[ $status = 0 ] && echo "every text is translated in ${#copies[@]} languages"
exit $status
