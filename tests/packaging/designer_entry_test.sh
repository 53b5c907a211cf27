#!/usr/bin/env bash
# The designer's menu entry and the type of its design files: the entry valid
# for desktop-file-validate without a remark, named 印章设计 on a Chinese
# desktop and "Chopmark Seal Designer" elsewhere, opening the files of the
# type that the MIME package gives to *.seal.json.
#   designer_entry_test.sh DESKTOP_FILE MIME_XML ICON_NAME
set -euo pipefail
entry=$1
mime=$2
icon=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

remarks=$(desktop-file-validate "$entry" 2>&1) || { echo "$remarks"; echo "desktop-file-validate rejected $entry"; exit 1; }
[ -z "$remarks" ] || { echo "$remarks"; echo "desktop-file-validate has remarks on $entry"; exit 1; }

value() {
    awk -v key="$1" '/^\[/ { group = $0; next }
        group == "[Desktop Entry]" && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }' "$entry"
}
expect() { [ "$(value "$1")" = "$2" ] || { echo "$1: expected '$2', got '$(value "$1")'"; exit 1; }; }
expect Name 'Chopmark Seal Designer'
expect 'Name[zh_CN]' 印章设计
expect 'Name[zh]' 印章设计
expect Icon "$icon"
expect TryExec chopmark-designer
expect Terminal false
# The file a double click was on reaches the program as its one argument.
expect Exec 'chopmark-designer %f'
[[ ";$(value Categories)" == *";Graphics;"* ]] || { echo "Categories lacks Graphics"; exit 1; }

xmllint --noout "$mime" || { echo "$mime is not well-formed XML"; exit 1; }
type=$(xmllint --xpath 'string(//*[local-name()="mime-type"]/@type)' "$mime")
[ "$(value MimeType)" = "$type;" ] || { echo "the entry opens '$(value MimeType)', the package defines '$type'"; exit 1; }

# What the desktop's MIME database makes of the package: design files by
# their double extension, and every other JSON file left alone.
mkdir -p "$work/mime/packages"
cp "$mime" "$work/mime/packages/chopmark.xml"
XDG_DATA_DIRS="$work:/usr/share" update-mime-database "$work/mime" 2>"$work/warnings" || { cat "$work/warnings"; exit 1; }
[ ! -s "$work/warnings" ] || { cat "$work/warnings"; echo "update-mime-database warns about $mime"; exit 1; }
grep -qx "[0-9]*:$type:\*\.seal\.json" "$work/mime/globs2" || { echo "*.seal.json is not $type"; cat "$work/mime/globs2"; exit 1; }
[ "$(grep -c ":$type:" "$work/mime/globs2")" = 1 ] || { echo "$type claims more names than *.seal.json"; exit 1; }
echo "designer entry test passed"
