#!/usr/bin/env bash
# The batch mode reads and writes names in German, Portuguese and Chinese,
# names that are not UTF-8, and paths longer than PATH_MAX (4096 bytes), into
# an output folder of such a name too; a failure shows the bytes that are
# not text as \xNN.
#   batch-names-test.sh PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME" "$work/in" "$work/outé"
convert -size 60x40 gradient:red-blue "$work/p.jpg"
bad=$(printf 'caf\xe9 \xff')
names=("Grüße aus München" "Área de trabalho" "写真" "$bad")
for n in "${names[@]}"; do cp "$work/p.jpg" "$work/in/$n.jpg"; done
# A folder path of about 4300 bytes, made a piece at a time.
deep=$work/in
(cd "$deep" && for _ in $(seq 21); do d=$(printf 'd%.0s' $(seq 200)); mkdir "$d"; cd "$d"; done; cp "$work/p.jpg" deep.jpg)
long=$deep$(for _ in $(seq 21); do printf '/%s' "$(printf 'd%.0s' $(seq 200))"; done)
[ ${#long} -gt 4096 ] || { echo "FAILED: the deep path is only ${#long} bytes"; exit 1; }

fail() { echo "FAILED: $*" >&2; exit 1; }
check_outputs() {  # FOLDER NAME...
  local folder=$1; shift
  for n in "$@"; do
    (cd "$folder" && tiffinfo "./$n.tif" >/dev/null && djpeg -outfile /dev/null "./${n}_thumbnail.jpg") ||
      fail "$n not written into $folder"
  done
}

"$program" --create-and-save --output "$work/outé" "$work/in/"*.jpg "$long/deep.jpg" 2>"$work/errors" ||
  fail "exit status $?: $(cat "$work/errors")"
check_outputs "$work/outé" "${names[@]}" deep
[ "$(find "$work/outé" -mindepth 1 | wc -l)" -eq 10 ] || fail "other files in the output folder"

# A folder given brings every one of these names.
mkdir "$work/out-folder"
"$program" --create-and-save --output "$work/out-folder" "$work/in" 2>"$work/errors" ||
  fail "exit status $?: $(cat "$work/errors")"
check_outputs "$work/out-folder" "${names[@]}"

# Into the long folder itself (walked piece by piece: cd in steps).
"$program" --create-and-save --output "$long" "$work/in/写真.jpg" "$work/in/$bad.jpg" 2>"$work/errors" ||
  fail "exit status $?: $(cat "$work/errors")"
(cd "$deep" && for _ in $(seq 21); do cd d*; done; check_outputs . 写真 "$bad")

# A file that cannot be read is named, its other bytes shown escaped.
chmod 000 "$work/in/$bad.jpg"
if [ "$(id -u)" -eq 0 ]; then
  runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 755 "$work" "$work/in"; chmod 777 "$work/outé"
else
  runner=()
fi
status=0
"${runner[@]}" "$program" --create-and-save --output "$work/outé" "$work/in/$bad.jpg" 2>"$work/errors" || status=$?
[ "$status" -eq 1 ] || fail "exit status $status for an unreadable file"
grep -qF 'Cannot open file "'"$work"'/in/caf\xE9 \xFF.jpg". Permission denied' "$work/errors" ||
  fail "the unreadable file is not named as shown: $(cat "$work/errors")"
echo "every name read and written"
