#!/usr/bin/env bash
# Starts the real designer on an X display on a design file, as a double
# click would, types a new main text and looks for it in the preview: more
# red where the longer text now runs round the ring, and the title marked
# as changed.
set -euo pipefail
program=$1
xvfb_screen=1280x1024
# shellcheck source=../xvfb_display.sh
source "$(dirname "$0")/../xvfb_display.sh"

cat >"$work/seal.json" <<'JSON'
{ "version": 1, "kind": "official", "main": { "text": "青梧" } }
JSON

export XDG_CONFIG_HOME=$work/config

"$program" "$work/seal.json" >"$work/app.log" 2>&1 &
app=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^seal\.json — 印章设计$' | head -n 1)
[ -n "$window" ] || { echo "the window did not appear with its file's name"; cat "$work/app.log"; exit 1; }
sleep 1

# Clearly red pixels in the left half of the window, where the preview is.
red_pixels() {
    convert "$1" -crop 50%x100%+0+0 +repage -fx '(r>0.6 && g<0.45 && b<0.45) ? 1 : 0' \
        -format '%[fx:int(mean*w*h+0.5)]' info:
}

import -window "$window" "$work/before.png"
before=$(red_pixels "$work/before.png")
[ "$before" -gt 500 ] || { echo "no seal in the preview: $before red pixels"; exit 1; }

# The main text has the focus with its text selected: typing replaces it.
xdotool windowfocus --sync "$window"
xdotool type --window "$window" --delay 60 '北京松竹文化传播有限公司'
sleep 1
import -window "$window" "$work/after.png"
after=$(red_pixels "$work/after.png")
[ "$after" -gt $((before + 300)) ] || { echo "the preview did not show the new text: $before, then $after red pixels"; exit 1; }

title=$(xdotool getwindowname "$window")
[ "$title" = "seal.json* — 印章设计" ] || { echo "title after typing: '$title'"; exit 1; }
kill -0 "$app" || { echo "the program ended"; cat "$work/app.log"; exit 1; }
echo "xvfb designer test passed"
