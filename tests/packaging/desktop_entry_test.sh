#!/usr/bin/env bash
# The menu entry: valid for desktop-file-validate without a single remark, and
# saying what a user should see in a Chinese desktop and in any other.
#   desktop_entry_test.sh DESKTOP_FILE ICON_NAME
set -euo pipefail
entry=$1
icon=$2

command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate is missing (desktop-file-utils)"; exit 1; }
remarks=$(desktop-file-validate "$entry" 2>&1) || { echo "$remarks"; echo "desktop-file-validate rejected $entry"; exit 1; }
[ -z "$remarks" ] || { echo "$remarks"; echo "desktop-file-validate has remarks on $entry"; exit 1; }

# The value of KEY in the [Desktop Entry] group, or nothing.
value() {
    awk -v key="$1" '/^\[/ { group = $0; next }
        group == "[Desktop Entry]" && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }' "$entry"
}
expect() { [ "$(value "$1")" = "$2" ] || { echo "$1: expected '$2', got '$(value "$1")'"; exit 1; }; }

expect Type Application
expect 'Name[zh_CN]' 图章制作
expect Exec chopmark
expect Terminal false
expect Icon "$icon"

# Everyone but a Chinese reader gets the plain Name, so it must be readable
# without knowing hanzi: plain ASCII letters.
name=$(value Name)
[[ "$name" =~ ^[A-Za-z][A-Za-z\ ]+$ ]] || { echo "Name should be an English name, got '$name'"; exit 1; }
# A Chinese locale other than zh_CN (zh_TW, zh_SG, zh_HK) falls back to [zh].
expect 'Name[zh]' 图章制作

for key in Comment 'Comment[zh_CN]'; do
    [ -n "$(value "$key")" ] || { echo "$key is missing"; exit 1; }
done
[[ "$(value 'Comment[zh_CN]')" =~ 图章 ]] || { echo "the Chinese comment does not speak of a seal"; exit 1; }
[[ ";$(value Categories)" == *";Graphics;"* ]] || { echo "Categories lacks Graphics: $(value Categories)"; exit 1; }
echo "desktop entry test passed"
