#!/usr/bin/env bash
# What `cmake --install` lays down, staged under a scratch folder with the
# prefix /usr as in the Debian package: exactly the programs, the menu entry,
# the icons, the AppStream data, the manual pages, the bash completion, the
# seal design presets, the licence, the changelog and the screenshot, the
# module that reads PDF pages and the one that draws for chopmark-render,
# nothing more, and each piece finding the others where a desktop (or the
# program) looks for them.
#   install_tree_test.sh BUILD_DIR APPSTREAM_ID MODULE_DIR
set -euo pipefail
build=$1
id=$2
modules=$3  # below the prefix
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR=$stage cmake --install "$build" --prefix /usr >"$stage.log" 2>&1 || { cat "$stage.log"; rm -f "$stage.log"; exit 1; }
rm -f "$stage.log"

expected=(
    usr/bin/chopmark
    usr/bin/chopmark-render
    usr/bin/chopmark-designer
    "usr/$modules/libchopmark_poppler.so"
    "usr/$modules/libchopmark_render_full.so"
    usr/share/applications/chopmark.desktop
    usr/share/applications/chopmark-designer.desktop
    usr/share/bash-completion/completions/chopmark-render
    usr/share/chopmark/presets/contract.json
    usr/share/chopmark/presets/finance.json
    usr/share/chopmark/presets/invoice.json
    usr/share/chopmark/presets/name.json
    usr/share/chopmark/presets/official.json
    usr/share/chopmark/presets/personal.json
    usr/share/doc/chopmark/changelog.Debian.gz
    usr/share/doc/chopmark/copyright
    usr/share/doc/chopmark/screenshot.png
    usr/share/lintian/overrides/chopmark
    usr/share/man/man1/chopmark.1.gz
    usr/share/man/man1/chopmark-render.1.gz
    usr/share/man/man1/chopmark-designer.1.gz
    usr/share/mime/packages/chopmark.xml
    "usr/share/metainfo/$id.metainfo.xml"
    usr/share/icons/hicolor/scalable/apps/chopmark.svg
)
for side in 16 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${side}x$side/apps/chopmark.png")
done
actual=$(cd "$stage" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual" != "$wanted" ]; then
    diff <(echo "$wanted") <(echo "$actual") | sed 's/^</missing:/; s/^>/not expected:/' | grep -v -e '^[0-9]' -e '^---$'
    exit 1
fi

for program in usr/bin/chopmark usr/bin/chopmark-render usr/bin/chopmark-designer; do
    [ -x "$stage/$program" ] || { echo "$program is not executable"; exit 1; }
done

entry=$stage/usr/share/applications/chopmark.desktop
key() { awk -F= -v key="$1" '$1 == key { print substr($0, length(key) + 2); exit }' "$entry"; }
# The menu starts the program by its name on PATH, and shows the icon by its name in the theme.
[ -x "$stage/usr/bin/$(key Exec)" ] || { echo "Exec=$(key Exec) is not an installed program"; exit 1; }
[ -x "$stage/usr/bin/$(key TryExec)" ] || { echo "TryExec=$(key TryExec) is not an installed program"; exit 1; }
[ -f "$stage/usr/share/icons/hicolor/48x48/apps/$(key Icon).png" ] ||
    { echo "Icon=$(key Icon) is not in the hicolor theme"; exit 1; }
desktop-file-validate "$entry" || { echo "desktop-file-validate rejected the installed entry"; exit 1; }
# The designer's entry starts an installed program too.
designer_exec=$(awk -F= '$1 == "Exec" { split($2, words, " "); print words[1]; exit }' \
    "$stage/usr/share/applications/chopmark-designer.desktop")
[ -x "$stage/usr/bin/$designer_exec" ] || { echo "the designer's Exec=$designer_exec is not an installed program"; exit 1; }
# bash-completion finds a command's completion under the command's own name.
bash -c 'source "$1"; complete -p chopmark-render' sh "$stage/usr/share/bash-completion/completions/chopmark-render" \
    >/dev/null || { echo "the installed completion does not complete chopmark-render"; exit 1; }
# Every program has its manual page, and the changelog is gzip's as Debian wants it.
for program in chopmark chopmark-render chopmark-designer; do
    [ -f "$stage/usr/share/man/man1/$program.1.gz" ] || { echo "no manual page for $program"; exit 1; }
done
gzip -t "$stage/usr/share/doc/chopmark/changelog.Debian.gz" || { echo "the changelog is not a whole gzip file"; exit 1; }

# The installed renderer loads its PDF page reader from the installed tree,
# not from the build: a seal drawn as PDF is read back as a scanned page.
(
    export ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
    "$stage/usr/bin/chopmark-render" -o "$stage.seal.pdf" 张三丰 >/dev/null &&
        "$stage/usr/bin/chopmark-render" --extract "$stage.seal.pdf" --diameter 40 -o "$stage.seal.png" >/dev/null
) 2>"$stage.log" || { cat "$stage.log"; rm -f "$stage".*; echo "the installed chopmark-render cannot read a PDF page"; exit 1; }
[ -s "$stage.seal.png" ] || { rm -f "$stage".*; echo "the installed chopmark-render wrote no seal from a PDF page"; exit 1; }
rm -f "$stage".*

# Without its drawing module the installed renderer says so, and what to do.
rm "$stage/usr/$modules/libchopmark_render_full.so"
status=0
ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen "$stage/usr/bin/chopmark-render" -o "$stage.seal.png" 张三丰 \
    2>"$stage.log" || status=$?
if [ "$status" != 1 ] || ! grep -q 'libchopmark_render_full.so.*请重新安装 chopmark' "$stage.log" || [ -e "$stage.seal.png" ]; then
    cat "$stage.log"; rm -f "$stage".*; echo "a missing drawing module is not reported (status $status)"; exit 1
fi
rm -f "$stage".*

# AppStream's own check of an installed tree: the metainfo, and the menu
# entry it names as its launchable.
appstreamcli validate-tree --no-net "$stage" || { echo "appstreamcli rejected the installed tree"; exit 1; }
echo "install tree test passed"
