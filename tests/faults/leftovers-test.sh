#!/usr/bin/env bash
# Nothing is left behind by a run that a signal ends: SIGTERM, SIGHUP and
# SIGINT during Open and during Create & Save end the window with the
# signal's status, the work cancelled, the spool and every temporary file
# removed; after kill -9, the next ordinary start (closed with Ctrl+Q) removes
# what the killed run left. The batch mode too. At the end there is no spool,
# no temporary file, and every output on the desktop is complete.
#   leftovers-test.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache TMPDIR=$work/tmp
mkdir -p "$HOME/Desktop" "$work/in" "$TMPDIR"
convert -size 2400x1800 plasma:fractal -quality 90 "$work/big.jpg"
for i in $(seq -w 1 60); do cp "$work/big.jpg" "$work/in/p$i.jpg"; done
# Open spools only what it cannot read again: the photos of an archive (files
# of their own are referenced, not copied).
tar -cf "$work/photos.tar" -C "$work/in" .
unset QT_QPA_PLATFORM  # the X server's, not offscreen

cat >"$work/session.sh" <<INNER
set -euo pipefail
fail() { echo "FAILED: \$*" >&2; exit 1; }
within() { for _ in \$(seq \$((\$1 * 20))); do if eval "\$2"; then return 0; fi; sleep 0.05; done; return 1; }
spooling() { [ -n "\$(find "$HOME/.cache" -path '*create-thumbnail-spool-*/[0-9]*' 2>/dev/null | head -1)" ]; }
writing() { [ -n "\$(find "$HOME/Desktop" -name '.create-thumbnail-*' | head -1)" ]; }
status_of() { case \$1 in TERM) echo 143;; HUP) echo 129;; INT) echo 130;; KILL) echo 137;; esac; }
start() {  # FILE...: the window, started with the files
  "$program" --memory-budget 30M "\$@" 2>>"$work/stderr" &
  pid=\$!
  window=\$(timeout 20 xdotool search --sync --onlyvisible --pid \$pid --name "Create Thumbnail" | head -1)
  [ -n "\$window" ] || fail "no window"
}
end_with() {  # SIGNAL WHAT
  kill -\$1 \$pid
  if ! within 60 '! kill -0 \$pid 2>/dev/null'; then
    gdb -p \$pid -batch -ex 'thread 1' -ex 'bt 40' 2>/dev/null | grep -E '^#' >&2 || true
    kill -9 \$pid
    fail "\$2: the program still runs a minute after SIG\$1"
  fi
  local status=0
  wait \$pid || status=\$?
  [ \$status -eq \$(status_of \$1) ] || fail "\$2: SIG\$1 gave status \$status"
  if [ \$1 = KILL ]; then
    echo "\$2: kill -9 left \$(find "$HOME/.cache" -maxdepth 2 -name 'create-thumbnail-spool-*' | wc -l) spool folders," \
         "\$(find "$HOME/Desktop" -name '.create-thumbnail-*' | wc -l) temporary files"
  else
    ! spooling || fail "\$2: SIG\$1 left the spool"
    ! writing || fail "\$2: SIG\$1 left a temporary file"
  fi
  echo "\$2: SIG\$1, status \$status"
}

for signal in TERM HUP INT KILL; do
  start "$work/photos.tar"
  within 20 spooling || fail "Open never spooled"
  end_with \$signal "during Open"

  start "$work"/in/p0*.jpg "$work"/in/p1*.jpg
  sleep 3  # the strip is read
  # Without a window manager the focus may need asking again.
  saving=no
  for _ in \$(seq 5); do
    timeout 5 xdotool windowfocus --sync "\$window" || true
    xdotool key --clearmodifiers ctrl+shift+s
    if within 6 writing; then saving=yes; break; fi
  done
  [ \$saving = yes ] || fail "Create & Save wrote nothing"
  end_with \$signal "during Create & Save"
done

# One ordinary start, closed with Ctrl+Q.
start
for _ in \$(seq 10); do
  timeout 5 xdotool windowfocus --sync "\$window" 2>/dev/null && xdotool key --clearmodifiers ctrl+q || true
  if within 2 '! kill -0 \$pid 2>/dev/null'; then break; fi
done
wait \$pid || fail "Exit ended with status \$?"
INNER
xvfb-run -a -s "-screen 0 1400x700x24" bash ${LEFTOVERS_TRACE:+-x} "$work/session.sh"

# The batch mode, ended by each signal while it writes.
for signal in TERM HUP INT; do
  mkdir -p "$work/out"
  "$program" --create-and-save --memory-budget 30M --output "$work/out" "$work"/in/*.jpg 2>>"$work/stderr" &
  pid=$!
  for _ in $(seq 400); do [ -n "$(find "$work/out" -name '.create-thumbnail-*' | head -1)" ] && break; sleep 0.05; done
  kill -$signal $pid
  status=0; wait $pid || status=$?
  case $signal in TERM) want=143;; HUP) want=129;; INT) want=130;; esac
  [ $status -eq $want ] || { echo "FAILED: the batch mode gave status $status for SIG$signal"; exit 1; }
  echo "batch mode: SIG$signal, status $status"
done

failed=0
spools=$(find "$HOME" "$TMPDIR" -name 'create-thumbnail-spool-*' | wc -l)
temps=$(find "$HOME/Desktop" "$work/out" -name '.create-thumbnail-*' | wc -l)
partial=0
for f in "$HOME"/Desktop/* "$work"/out/*; do
  [ -e "$f" ] || continue
  case $f in
    *.tif) tiffinfo -D "$f" >/dev/null 2>&1 || { echo "partial: $f"; partial=$((partial + 1)); } ;;
    *.jpg) djpeg -outfile /dev/null "$f" 2>/dev/null || { echo "partial: $f"; partial=$((partial + 1)); } ;;
  esac
done
outputs=$(find "$HOME/Desktop" "$work/out" -type f | wc -l)
echo "spool folders left: $spools; temporary files left: $temps; partial outputs: $partial (of $outputs outputs)"
[ "$spools" -eq 0 ] && [ "$temps" -eq 0 ] && [ "$partial" -eq 0 ]
