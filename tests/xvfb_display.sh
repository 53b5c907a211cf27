# Sourced by the real-window tests: a scratch folder $work, an X server of
# its own on DISPLAY (screen size ${xvfb_screen:-800x600}), and on exit the
# program the test started as $app, the server and the folder all gone.
# Nothing of the desktop the test runs from may leak in.
work=$(mktemp -d)
cleanup() {
    [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

exec {xvfb_fd}<> <(:)
Xvfb -displayfd "$xvfb_fd" -screen 0 "${xvfb_screen:-800x600}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 20 -u "$xvfb_fd" xvfb_number
export DISPLAY=":$xvfb_number"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
