#!/usr/bin/env bash
# chopmark-render starts without the GUI library and what comes with it:
# linked, it names none of them; run, a stamp whose seal an earlier run kept
# loads none of them, while drawing a seal loads the program's module and
# the GUI library through it.
#   lean_start_test.sh CHOPMARK_RENDER
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
drawing='lib(Qt6Gui|Qt6Svg|zip|png16|freetype|fontconfig|harfbuzz|GLX|OpenGL|EGL|xkbcommon)\.so'

needed=$(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }')
[ -n "$needed" ] || { echo "objdump shows no libraries for $program"; exit 1; }
if grep -E "^$drawing" <<<"$needed"; then
    echo "chopmark-render links the libraries above, which only drawing needs"
    exit 1
fi

# The libraries a run loads, as the dynamic loader reports them.
loaded() {
    LD_DEBUG=files "$program" "$@" 2>"$work/loader.log" >/dev/null ||
        { grep -v 'file=\|^ *[0-9]*:\s*$' "$work/loader.log"; echo "chopmark-render $* failed" >&2; return 1; }
    awk '/file=/ { sub(/.*file=/, ""); print $1 }' "$work/loader.log" | sort -u
}

# A page of the seal's own size to stamp: the seal drawn as PDF.
"$program" -o "$work/doc.pdf" 张三丰 >/dev/null
stamp=(--preset 公章 --text 北京星辰科技有限公司 --stamp "$work/doc.pdf" --page 1 --at 20,20)
first=$(loaded "${stamp[@]}" -o "$work/first.pdf")
grep -qE "libchopmark_render_full\.so" <<<"$first" || { echo "drawing the seal did not load the module:"; echo "$first"; exit 1; }
grep -qE "$drawing" <<<"$first" || { echo "drawing the seal loaded no GUI library:"; echo "$first"; exit 1; }
# The module's thread-local data uses the initial-exec model, for which
# glibc keeps 512 bytes for all the libraries loaded after start: it must
# stay well inside that, or loading it would fail on a system with a little
# less room.
module=$(grep -E '/libchopmark_render_full\.so$' <<<"$first" | head -n 1)
tls=$(( $(readelf -lW "$module" | awk '$1 == "TLS" { print $6 }') + 0 ))
[ "$tls" -le 256 ] || { echo "the module holds $tls bytes of thread-local data"; exit 1; }

second=$(loaded "${stamp[@]}" -o "$work/second.pdf")
if grep -E "libchopmark_render_full|$drawing" <<<"$second"; then
    echo "stamping with the kept seal loaded the libraries above"
    exit 1
fi
cmp -s "$work/first.pdf" "$work/second.pdf" || { echo "the kept seal stamped otherwise than the drawn one"; exit 1; }
echo "a stamp with a kept seal starts without the GUI library"
