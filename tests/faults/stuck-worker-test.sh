#!/usr/bin/env bash
# A signal ends the program even when a worker never returns from a call
# (stuck-call.so makes the reads or writes of some files hang): after the
# grace period the program removes its temporary files and its spool and ends
# with the signal's status. A pipe named as a picture is refused, not waited
# on.
#   stuck-worker-test.sh PROGRAM STUCK_CALL_LIBRARY
set -euo pipefail
program=$(realpath "$1")
shim=$(realpath "$2")
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill -9 $pid 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache TMPDIR=$work/tmp
export QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME/Desktop" "$work/in" "$work/out" "$TMPDIR"
convert -size 1200x900 plasma:fractal -quality 90 "$work/a.jpg"
for i in $(seq -w 1 40); do cp "$work/a.jpg" "$work/in/p$i.jpg"; done
# Open spools the photos of an archive when they pass the memory budget.
tar -cf "$work/photos.tar" -C "$work/in" .
cp "$work/a.jpg" "$work/stuck.jpg"
fail() { echo "FAILED: $*" >&2; exit 1; }
within() { for _ in $(seq $(($1 * 20))); do if eval "$2"; then return 0; fi; sleep 0.05; done; return 1; }
spools() { find "$HOME" "$TMPDIR" -name 'create-thumbnail-spool-*' | wc -l; }
temporaries() { find "$HOME/Desktop" "$work/out" -name '.create-thumbnail-*' | wc -l; }

# A pipe at a picture's name: refused at once.
mkfifo "$work/photo.jpg"
status=0
timeout 20 "$program" --create-and-save -q --output "$work/out" "$work/photo.jpg" 2>"$work/err" || status=$?
[ $status -eq 1 ] || fail "a pipe as input gave status $status: $(cat "$work/err")"
grep -q "photo.jpg.*not a regular file" "$work/err" || fail "a pipe as input: $(cat "$work/err")"
echo "a pipe as input: refused, status $status"
rm "$work/photo.jpg"

# stuck WHAT PATTERN ARGUMENT...: runs the program with the calls on the files
# matching PATTERN hanging, until the first one hangs.
stuck() {
  what=$1 pattern=$2
  shift 2
  rm -f "$work/mark" "$work"/out/*
  STUCK_ON=$pattern STUCK_MARK=$work/mark LD_PRELOAD=$shim "$program" "$@" 2>"$work/err" &
  pid=$!
  within 30 '[ -e "$work/mark" ]' || fail "$what: nothing hung"
}

# ended SIGNAL: the program ends with the signal's status within the grace
# period and a little, saying so, and leaves no spool and no temporary file.
ended() {
  local started=$SECONDS status=0
  kill -"$1" $pid
  within 20 "! kill -0 $pid 2>/dev/null" || fail "$what: still running 20 s after SIG$1"
  wait $pid || status=$?
  pid=
  case $1 in TERM) want=143;; HUP) want=129;; INT) want=130;; esac
  [ $status -eq $want ] || fail "$what: SIG$1 gave status $status"
  [ "$(spools)" -eq 0 ] || fail "$what: SIG$1 left the spool"
  [ "$(temporaries)" -eq 0 ] || fail "$what: SIG$1 left a temporary file"
  grep -q "did not stop within" "$work/err" || fail "$what: no word of the ending: $(cat "$work/err")"
  echo "$what: SIG$1, status $status after $((SECONDS - started)) s, nothing left"
}

for signal in TERM HUP INT; do
  stuck "batch mode, writers stuck in the encoder" '*/.create-thumbnail-*' \
    --create-and-save -q --output "$work/out" "$work"/in/*.jpg
  [ "$(temporaries)" -gt 0 ] || fail "$what: no temporary file while writing"
  ended $signal

  stuck "window, Open stuck writing the spool" '*/create-thumbnail-spool-*/[0-9]*' --memory-budget 5M "$work/photos.tar"
  [ "$(spools)" -gt 0 ] || fail "$what: no spool"
  ended $signal
done

stuck "window, Open stuck reading a photo" '*/stuck.jpg' "$work/a.jpg" "$work/stuck.jpg"
ended TERM
