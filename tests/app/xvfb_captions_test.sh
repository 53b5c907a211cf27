#!/usr/bin/env bash
# The rejection box's title as the desktop shows it: on a real X display Qt
# would append the application's display name to a dialog's title, so the
# title is read back from the window system, where it must be exactly "提示".
set -euo pipefail
program=$1
# shellcheck source=../xvfb_display.sh
source "$(dirname "$0")/../xvfb_display.sh"

"$program" >"$work/app.log" 2>&1 &
app=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^青梧工坊图章制作软件$' | head -n 1)
[ -n "$window" ] || { echo "the window did not appear"; cat "$work/app.log"; exit 1; }
sleep 0.5

# One hanzi is too short: Generate refuses it in a box.
xdotool windowfocus --sync "$window"
xdotool key --window "$window" ctrl+a BackSpace
xdotool type --window "$window" --delay 50 '张'
read -r wx wy < <(xdotool getwindowgeometry --shell "$window" | awk -F= '/^X=/{x=$2}/^Y=/{y=$2}END{print x, y}')
xdotool mousemove $((wx + 62 + 37)) $((wy + 210 + 12)) click 1

box=$(timeout 10 xdotool search --sync --onlyvisible --name '提示' | head -n 1) || true
[ -n "$box" ] || { echo "no box titled 提示 appeared"; cat "$work/app.log"; exit 1; }
title=$(xdotool getwindowname "$box")
[ "$title" = "提示" ] || { echo "the box's title is '$title', not '提示'"; exit 1; }
# WM_NAME and _NET_WM_NAME are what window managers draw; both are set.
xprop -id "$box" _NET_WM_NAME | grep -qx '_NET_WM_NAME(UTF8_STRING) = "提示"' ||
    { echo "_NET_WM_NAME: $(xprop -id "$box" _NET_WM_NAME)"; exit 1; }

xdotool windowfocus "$box" 2>/dev/null || true
xdotool key Return
sleep 0.5
! xdotool search --onlyvisible --name '提示' >/dev/null || { echo "the box did not close"; exit 1; }
kill -0 "$app" || { echo "the program ended"; exit 1; }
echo "xvfb captions test passed"
