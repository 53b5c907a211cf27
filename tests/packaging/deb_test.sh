#!/usr/bin/env bash
# The Debian package from end to end, as a user meets it: built from the
# sources with the release settings, clean for lintian, installed with
# apt-get, both programs started from the installed files, then purged
# without leaving a file.
# Needs root. The package is removed again however the test ends.
#   deb_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
skip=77  # SKIP_RETURN_CODE of this test

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: installing a package with apt-get needs root"
    exit $skip
fi
if dpkg-query -W -f='${Status}' chopmark 2>/dev/null | grep -q 'ok installed'; then
    echo "skipped: a chopmark package is already installed here, and this test would replace and then remove it"
    exit $skip
fi
for tool in cpack dpkg-deb dpkg-shlibdeps apt-get objdump Xvfb xdotool xprop man lintian; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh"; exit 1; }
done

fail() { echo "$*"; exit 1; }

# A build folder of its own, kept between runs so that a second run only
# rebuilds what changed; the release settings without the benchmarks, which
# the package does not carry.
mkdir -p "$work"
build=$work/build
log=$work/build.log
{
    cmake -S "$source_dir" --preset release -B "$build" -DCHOPMARK_BENCH=OFF &&
        timeout 720 cmake --build "$build" -j "$(nproc)" &&
        rm -rf "$work/deb" &&
        cpack --config "$build/CPackConfig.cmake" -B "$work/deb"
} >"$log" 2>&1 || { tail -n 40 "$log"; fail "building the package failed (all of it in $log)"; }
debs=("$work"/deb/chopmark_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one chopmark_*.deb in $work/deb, found: ${debs[*]}"
deb=${debs[0]}

# What a fresh Debian 12 has to bring for the programs to run: Qt's
# libraries and its X11 platform plugin, and the faces the seal and the
# window are set in. A sanitizer's runtime would mean a debug build slipped in.
[ "$(dpkg-deb -f "$deb" Package)" = chopmark ] || fail "the package is not called chopmark"
depends=$(dpkg-deb -f "$deb" Depends)
depends_names=$(sed 's/([^)]*)//g; s/|/,/g' <<<"$depends" | tr ',' '\n' | tr -d ' ' | sed '/^$/d')
for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 qt6-qpa-plugins qt6-image-formats-plugins fonts-lxgw-wenkai fonts-noto-cjk \
    fonts-dejavu-core libnss3-tools; do
    grep -qx "$p" <<<"$depends_names" || fail "Depends lacks $p: $depends"
done
! grep -qE '^lib(a|ub|l|t)san' <<<"$depends_names" || fail "the package needs a sanitizer runtime: $depends"
# Chinese dialogs and Chinese input are wanted, though the program runs without them.
[ "$(dpkg-deb -f "$deb" Recommends)" = "hicolor-icon-theme, qt6-translations-l10n" ] ||
    fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
[ "$(dpkg-deb -f "$deb" Suggests)" = "fcitx5-frontend-qt6 | ibus" ] || fail "Suggests: $(dpkg-deb -f "$deb" Suggests)"

# Debian's own checks of a package: no error and no warning. Notes of
# lower levels (info, pedantic) are shown but do not fail the test.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian finds errors or warnings in $(basename "$deb")"; }
# The changelog's newest entry is this very package.
changelog_version=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/chopmark/changelog.Debian.gz | gzip -dc |
    sed -n '1s/^chopmark (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$(dpkg-deb -f "$deb" Version)" ] ||
    fail "the changelog's newest entry is $changelog_version, the package is $(dpkg-deb -f "$deb" Version)"

xvfb=
app=
installed=no
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    if [ "$installed" = yes ] && dpkg-query -W chopmark >/dev/null 2>&1; then
        apt-get remove --purge -y -qq chopmark >/dev/null 2>&1 || dpkg --purge chopmark >/dev/null 2>&1 || true
    fi
}
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
installed=yes
apt-get install -y -q --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get could not install $deb"; }
dpkg -L chopmark >"$work/files.txt"

# Every library the programs are linked with comes from a package that the
# package depends on by name.
owner() {
    local path=$1 found
    for candidate in "$path" "${path#/usr}" "/usr$path"; do
        found=$(dpkg -S "$candidate" 2>/dev/null | head -n 1) && [ -n "$found" ] && { echo "${found%%:*}"; return; }
    done
}
for program in /usr/bin/chopmark /usr/bin/chopmark-render; do
    [ -x "$program" ] || fail "$program was not installed"
    for lib in $(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }'); do
        path=$(ldd "$program" | awk -v lib="$lib" '$1 == lib && $3 ~ /^\// { print $3 }')
        [ -n "$path" ] || fail "$program: $lib is not found on this system"
        package=$(owner "$path")
        [ -n "$package" ] || fail "$program: $path belongs to no package"
        grep -qx "${package}" <<<"$depends_names" || fail "$program needs $lib from $package, which is not in Depends: $depends"
    done
done

# The renderer, started as a user types it, without any display.
(unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; cd "$work" && /usr/bin/chopmark-render --help >"$work/help.txt") ||
    fail "/usr/bin/chopmark-render --help failed"
grep -q '^用法：chopmark-render' "$work/help.txt" || fail "no usage from chopmark-render --help"
for program in chopmark chopmark-render; do
    [ "$(man -w "$program")" = "/usr/share/man/man1/$program.1.gz" ] || fail "man does not find $program(1)"
done
# Reading a PDF page loads the installed module (and the libraries it
# needs, which the package depends on): a seal drawn as PDF is read back as
# a scanned page.
(
    unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
    cd "$work" && /usr/bin/chopmark-render -o "$work/seal.pdf" 张三丰 >/dev/null &&
        /usr/bin/chopmark-render --extract "$work/seal.pdf" --diameter 40 -o "$work/seal.png" >/dev/null
) 2>"$work/extract.log" || { cat "$work/extract.log"; fail "the installed chopmark-render cannot read a PDF page"; }

# The window, started as the menu starts it: the entry's command line found
# on the PATH, on an X display.
entry=/usr/share/applications/chopmark.desktop
key() { awk -F= -v key="$1" '$1 == key { print substr($0, length(key) + 2); exit }' "$entry"; }
command_line=$(key Exec)
[ "$(PATH=/usr/bin:/bin command -v "$command_line")" = /usr/bin/chopmark ] ||
    fail "Exec=$command_line in the installed entry is not /usr/bin/chopmark"

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 20 -u "$fd" number || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
(
    export DISPLAY=":$number" PATH=/usr/bin:/bin
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY
    exec "$command_line"
) >"$work/app.log" 2>&1 &
app=$!
window=$(DISPLAY=":$number" timeout 30 xdotool search --sync --onlyvisible --name '^青梧工坊图章制作软件$' | head -n 1) || true
[ -n "$window" ] || { cat "$work/app.log"; fail "the window of /usr/bin/chopmark did not appear"; }
# Desktops tie the running window to its menu entry (and icon) by its class.
class=$(DISPLAY=":$number" xprop -id "$window" WM_CLASS | sed -n 's/.*= "[^"]*", "\([^"]*\)"$/\1/p')
[ "$class" = "$(key StartupWMClass)" ] || fail "the window's class '$class' is not StartupWMClass=$(key StartupWMClass)"
kill "$app"
wait "$app" 2>/dev/null || true
app=

apt-get remove --purge -y -q chopmark >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get could not remove chopmark"; }
installed=no
! dpkg-query -W chopmark >/dev/null 2>&1 || fail "chopmark is still known to dpkg after the purge"

# Nothing of the package may stay: no file, and no folder that only it had.
left=()
while read -r path; do
    [ "$path" = /. ] && continue
    if [ -L "$path" ] || [ -f "$path" ]; then
        left+=("$path")
    elif [ -d "$path" ] && ! dpkg -S "$path" >/dev/null 2>&1 && [ -z "$(ls -A "$path")" ]; then
        left+=("$path/")
    fi
done <"$work/files.txt"
[ ${#left[@]} -eq 0 ] || fail "left behind after the purge: ${left[*]}"
echo "deb test passed: $(basename "$deb") installed, started and purged"
