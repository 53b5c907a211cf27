#!/usr/bin/env bash
# A manual page: formats without a warning from man or groff, has the NAME
# line that whatis and apropos read, and is of this version. Given the
# program, it keeps up with it too: every option of --help is described, and
# the exit statuses are.
#   man_page_test.sh MAN_PAGE_GZ NAME VERSION [PROGRAM]
set -euo pipefail
page=$1
name=$2
version=$3
program=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in man lexgrog gzip; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (man-db)"; exit 1; }
done
gzip -t "$page" || { echo "$page is not a whole gzip file"; exit 1; }

# man's own check, as Debian's lintian runs it: any line on stderr is a fault.
LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" >/dev/null 2>"$work/warnings"
if [ -s "$work/warnings" ]; then
    cat "$work/warnings"
    echo "man warns about $page"
    exit 1
fi

whatis=$(lexgrog "$page") || { echo "$whatis"; echo "no whatis entry in $page"; exit 1; }
[[ "$whatis" == *"\"$name - "* ]] || { echo "unexpected whatis entry: $whatis"; exit 1; }

LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null | col -b >"$work/page.txt"
title=$(tr '[:lower:]' '[:upper:]' <<<"$name")
[[ "$(sed -n '1p' "$work/page.txt")" == "$title(1)"* ]] || { echo "the page is not $name(1)"; exit 1; }
grep -q "chopmark $version" "$work/page.txt" || { echo "the manual page is not of version $version"; exit 1; }
if [ -z "$program" ]; then
    echo "man page test passed"
    exit 0
fi

grep -q '^EXIT STATUS' "$work/page.txt" || { echo "no EXIT STATUS section"; exit 1; }
# Each option has to be described where a reader looks for it, not only used in an example.
awk '/^[A-Z]/ { in_options = ($0 == "OPTIONS") } in_options' "$work/page.txt" >"$work/options.txt"
[ -s "$work/options.txt" ] || { echo "no OPTIONS section"; exit 1; }

"$program" --help >"$work/help.txt"
# Digits belong to a name too (--pkcs11).
options=$(grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' "$work/help.txt" | sed 's/^[ ,]*//' | sort -u)
[ "$(wc -l <<<"$options")" -ge 10 ] || { echo "too few options read from --help:"; echo "$options"; exit 1; }
missing=()
for option in $options; do
    grep -qE -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|$)" "$work/options.txt" || missing+=("$option")
done
[ ${#missing[@]} -eq 0 ] || { echo "the manual page lacks: ${missing[*]}"; exit 1; }

[ "$("$program" --version | awk '{ print $NF }')" = "$version" ] ||
    { echo "$program is not of version $version"; exit 1; }
echo "man page test passed"
