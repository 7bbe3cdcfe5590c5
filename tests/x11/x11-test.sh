#!/usr/bin/env bash
# The program as a user meets it on a real X server (Xvfb, driven by xdotool):
# started with two files on its command line it shows both in the strip, and
# its keyboard shortcuts run their commands.
#   x11-test.sh PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME/Desktop" "$work/in"
unset QT_QPA_PLATFORM  # the X server's, not offscreen
convert -size 300x200 xc:'#ff0000' "$work/in/a.jpg"
convert -size 200x300 xc:'#0000ff' "$work/in/b.tif"

cat >"$work/session.sh" <<INNER
set -euo pipefail
fail() { echo "FAILED: \$*" >&2; kill "\$pid" 2>/dev/null || true; exit 1; }
# Waits up to 20 seconds for a condition.
within() { within_seconds 20 "\$1"; }
within_seconds() { for _ in \$(seq \$((\$1 * 10))); do if eval "\$2"; then return 0; fi; sleep 0.1; done; return 1; }
# The colour of a pixel of the window, as "R,G,B".
colour() {
  import -window "\$window" "$work/shot.png"
  convert "$work/shot.png" -format "%[fx:int(255*p{\$1,\$2}.r)],%[fx:int(255*p{\$1,\$2}.g)],%[fx:int(255*p{\$1,\$2}.b)]" info:
}
near() {  # R,G,B R,G,B: each channel within 40
  local IFS=,; local a=(\$1) b=(\$2)
  for i in 0 1 2; do [ \$(( a[i] > b[i] ? a[i] - b[i] : b[i] - a[i] )) -le 40 ] || return 1; done
}

"$program" "$work/in/a.jpg" "$work/in/b.tif" &
pid=\$!
window=\$(timeout 20 xdotool search --sync --onlyvisible --name "Create Thumbnail" | head -1)
[ -n "\$window" ] || fail "no window"
eval "\$(xdotool getwindowgeometry --shell "\$window")"
# The strip is 202 pixels wide at the right, below the 32-pixel tool panel;
# its cells are 125 high with 8 pixels between them.
x=\$((WIDTH - 101))
within 'near "\$(colour \$x \$((32 + 8 + 62)))" 255,0,0' || fail "a.jpg is not the strip's first entry: \$(colour \$x \$((32 + 8 + 62)))"
within 'near "\$(colour \$x \$((32 + 8 + 133 + 62)))" 0,0,255' || fail "b.tif is not the second entry: \$(colour \$x \$((32 + 8 + 133 + 62)))"

xdotool windowfocus --sync "\$window"
xdotool key --clearmodifiers ctrl+shift+s
within '[ -s "$work/home/Desktop/b_thumbnail.jpg" ]' || fail "Ctrl+Shift+S wrote nothing: \$(ls "$work/home/Desktop")"
[ "\$(ls "$work/home/Desktop" | tr '\n' ' ')" = "a.tif a_thumbnail.jpg b.tif b_thumbnail.jpg " ] ||
  fail "Create & Save wrote \$(ls "$work/home/Desktop")"

# Create & Save may still be flushing its files behind its progress dialog,
# which takes the keys while it shows: press again, as a user would, while the
# program runs. Without a window manager the focus does not come back by itself.
quit() { xdotool windowfocus --sync "\$window" 2>/dev/null && xdotool key --clearmodifiers ctrl+q; }
ended() { ! kill -0 \$pid 2>/dev/null; }
for _ in \$(seq 10); do quit || true; if within_seconds 2 ended; then break; fi; done
ended || fail "Ctrl+Q did not end the program"
wait "\$pid" || fail "the program ended with status \$?"
INNER
xvfb-run -a -s "-screen 0 1400x700x24" bash "$work/session.sh"
