#!/usr/bin/env bash
# Starts the real program on an X display as a user would, checks the window
# and its blank seal, types a name, presses "生成图章" and looks for the blue
# characters around the ring in a screenshot.
set -euo pipefail
program=$1
# shellcheck source=../xvfb_display.sh
source "$(dirname "$0")/../xvfb_display.sh"

"$program" >"$work/app.log" 2>&1 &
app=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^青梧工坊图章制作软件$' | head -n 1)
[ -n "$window" ] || { echo "the window did not appear"; cat "$work/app.log"; exit 1; }
sleep 0.5

# Colour of one screen pixel as "r,g,b".
pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:; }
# Number of clearly blue pixels in a rectangle w h x y of a screenshot.
blue_pixels() {
    convert "$1" -crop "${2}x${3}+${4}+${5}" +repage -fx '(b>0.6 && r<0.55 && g<0.55 && b-r>0.25) ? 1 : 0' \
        -format '%[fx:int(mean*w*h+0.5)]' info:
}
expect() { [ "$2" = "$3" ] || { echo "$1: expected $3, got $2"; exit 1; }; }

# Without a window manager there is no frame: the client area is at (368, 128)
# and the seal's field at (368 + 39, 128 + 11).
read -r wx wy ww wh < <(xdotool getwindowgeometry --shell "$window" | awk -F= '/^X=/{x=$2}/^Y=/{y=$2}/^WIDTH=/{w=$2}/^HEIGHT=/{h=$2}END{print x, y, w, h}')
expect "window place" "$wx,$wy" "368,128"
expect "window size" "${ww}x$wh" "245x245"
px=$((wx + 39)); py=$((wy + 11))

import -window root "$work/blank.png"
expect "ring, left edge" "$(pixel "$work/blank.png" $((px + 20)) $((py + 80)))" "255,0,0"
expect "left of the ring" "$(pixel "$work/blank.png" $((px + 19)) $((py + 80)))" "255,255,255"
expect "blue before Generate" "$(blue_pixels "$work/blank.png" 160 158 $px $py)" "0"

xdotool windowfocus --sync "$window"
xdotool key --window "$window" ctrl+a BackSpace
xdotool type --window "$window" --delay 50 '张三李四王五'
xdotool mousemove $((wx + 62 + 37)) $((wy + 210 + 12)) click 1
sleep 0.5
import -window root "$work/seal.png"
drawn=$(blue_pixels "$work/seal.png" 160 158 $px $py)
[ "$drawn" -gt 150 ] || { echo "too few blue pixels after Generate: $drawn"; exit 1; }
# Left and right halves of the ring both carry characters; the bottom quarter none.
[ "$(blue_pixels "$work/seal.png" 60 158 $px $py)" -gt 40 ] || { echo "no characters on the left"; exit 1; }
[ "$(blue_pixels "$work/seal.png" 60 158 $((px + 100)) $py)" -gt 40 ] || { echo "no characters on the right"; exit 1; }
expect "bottom quarter" "$(blue_pixels "$work/seal.png" 20 12 $((px + 70)) $((py + 125)))" "0"
kill -0 "$app" || { echo "the program ended"; exit 1; }
echo "xvfb window test passed"
