#!/usr/bin/env bash
# Makes docs/screenshot.png: the window with photo-like pictures in the strip
# and one of them shown, under a virtual X server (Xvfb), as a user sees it.
# Needs a built program (./run.sh or ./test.sh) and the test packages
# (xvfb, xauth, xdotool, imagemagick). Rerun it after the window changes.
#   scripts/screenshot.sh [OUT.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/screenshot.png}
program=$root/build/create-thumbnail
[ -x "$program" ] || { echo "screenshot.sh: build the program first ($program)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Landscapes: a sky, a sun and two rows of hills, each in its own colours.
photos=$work/Pictures
mkdir -p "$photos"
photo() {  # NAME SKY-TOP SKY-BOTTOM SUN HILLS-FAR HILLS-NEAR
  convert -size 1200x800 "gradient:$2-$3" \
    -fill "$4" -draw "circle 860,230 860,310" \
    -fill "$5" -draw "polygon 0,560 220,380 420,520 640,330 900,540 1200,420 1200,800 0,800" \
    -fill "$6" -draw "polygon 0,680 300,560 620,700 880,600 1200,690 1200,800 0,800" \
    -attenuate 0.15 +noise Gaussian -quality 90 "$photos/$1"
}
photo dusk.jpg '#2a1b4a' '#f49a5a' '#ffd27a' '#4a2f4f' '#1f1a2e'
photo lake.jpg '#3b78c9' '#bfe0f7' '#fff2a8' '#5d7f9e' '#2f5d3a'
photo meadow.jpg '#5aa0e0' '#e6f3ff' '#ffffff' '#7faa4a' '#4f7f2a'
photo desert.jpg '#79b6e8' '#f5e6c8' '#fff7d0' '#c99a5b' '#a8703a'
photo snow.jpg '#8fb3d9' '#f2f6fa' '#fdfdfd' '#d7e0ea' '#aab8c8'

# The program's own settings and desktop stay out of the user's.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"

cat >"$work/shoot.sh" <<INNER
set -euo pipefail
"$program" "$photos/dusk.jpg" "$photos/lake.jpg" "$photos/meadow.jpg" "$photos/desert.jpg" "$photos/snow.jpg" &
pid=\$!
window=\$(xdotool search --sync --onlyvisible --name "Create Thumbnail" | head -1)
# Without a window manager the window keeps its stored size; move it to the corner.
xdotool windowmove --sync "\$window" 0 0
sleep 1
eval "\$(xdotool getwindowgeometry --shell "\$window")"
# Show the second entry: a click in the strip, 202 pixels wide at the right.
xdotool mousemove --sync \$((WIDTH - 101)) \$((32 + 8 + 125 + 8 + 62)) click 1
xdotool mousemove --sync \$((WIDTH / 3)) \$((HEIGHT / 2))
sleep 1
import -window "\$window" "$work/shot.png"
kill "\$pid"
INNER
xvfb-run -a -s "-screen 0 1400x700x24" bash "$work/shoot.sh"
# Few colours keep the file small; the window's flat areas lose nothing.
convert "$work/shot.png" -dither None -colors 192 -strip "PNG8:$out"
echo "wrote $out ($(du -k "$out" | cut -f1) KiB)"
