#!/usr/bin/env bash
# The bash completion of chopmark-render keeps up with the program: after a
# dash it offers every option of --help and nothing else, after -f the three
# formats, after -o and --list the files, and after the signing key and chain
# and --pkcs11 only PEM files and modules (and folders to reach them), after
# --plan only JSON files, after --render and --to-pdf only OFD documents,
# after --extract only scans and photos, and after --straddle-edge,
# --occurrence and --colour their words.
#   completion_test.sh COMPLETION_FILE CHOPMARK_RENDER
set -euo pipefail
completion=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=/dev/null
source "$completion"
[ "$(complete -p chopmark-render)" = "complete -F _chopmark_render chopmark-render" ] ||
    { echo "the file does not register a completion for chopmark-render"; exit 1; }

# What completion offers for the command line "$@", the last word being completed.
offered() {
    COMP_WORDS=(chopmark-render "$@")
    COMP_CWORD=$(($# ))
    COMPREPLY=()
    _chopmark_render
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}
expect() { [ "$2" = "$3" ] || { echo "$1: expected [$3], got [$2]"; exit 1; }; }

"$program" --help >"$work/help.txt"
# Digits belong to a name too (--pkcs11).
options=$(grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' "$work/help.txt" | sed 's/^[ ,]*//' | sort -u)
[ "$(wc -l <<<"$options")" -ge 10 ] || { echo "too few options read from --help:"; echo "$options"; exit 1; }
expect "after a dash" "$(offered -)" "$options"
expect "after two dashes and a letter" "$(offered --d)" "$(printf '%s\n' --design --diameter --dpi)"
expect "after -f" "$(offered -f '')" "$(printf '%s\n' pdf png svg)"
expect "after --format p" "$(offered --format p)" "$(printf '%s\n' pdf png)"
expect "a number after --dpi" "$(offered --dpi '')" ""

mkdir "$work/out" "$work/keys" && touch "$work/names.txt" "$work/key.pem" "$work/key.txt" "$work/p11.so" "$work/p11.c" \
    "$work/plan.json" "$work/plan.txt" "$work/doc.ofd" "$work/doc.pdf" "$work/scan.JPG" "$work/scan.tiff" \
    "$work/scan.txt"
cd "$work"
expect "a file after --list" "$(offered --list na)" "names.txt"
expect "a PEM key after --sign-key" "$(offered --sign-key k)" "$(printf '%s\n' key.pem keys)"
expect "a PEM chain after --sign-cert" "$(offered --sign-cert '')" "$(printf '%s\n' key.pem keys out)"
expect "a module after --pkcs11" "$(offered --pkcs11 p)" "p11.so"
expect "a label after --token" "$(offered --token '')" ""
expect "a plan after --plan" "$(offered --plan p)" "plan.json"
expect "an OFD document after --render" "$(offered --render d)" "doc.ofd"
expect "an OFD document after --to-pdf" "$(offered --to-pdf d)" "doc.ofd"
expect "a scan after --extract" "$(offered --extract '')" "$(printf '%s\n' doc.pdf keys out scan.JPG scan.tiff)"
expect "an ink after --colour" "$(offered --colour '')" "$(printf '%s\n' auto blue red)"
expect "a number after --scan-dpi" "$(offered --scan-dpi '')" ""
expect "an edge after --straddle-edge" "$(offered --straddle-edge '')" "$(printf '%s\n' left right)"
expect "a word after --occurrence" "$(offered --occurrence l)" "last"
expect "a text after --at-text" "$(offered --at-text '')" ""
expect "a folder after -o" "$(offered -o o)" "out"
expect "a name is not completed" "$(offered 张)" ""
echo "completion test passed"
