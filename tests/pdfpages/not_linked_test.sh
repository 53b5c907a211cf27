#!/usr/bin/env bash
# None of the programs needs Poppler (or NSS, which it brings) to start:
# the PDF page reader is a module loaded when a page is first read. Nor does
# any name the dynamic loader among its libraries.
#   not_linked_test.sh PROGRAM...
set -euo pipefail
for program in "$@"; do
    needed=$(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }')
    [ -n "$needed" ] || { echo "$program: objdump shows no libraries"; exit 1; }
    if grep -E '^lib(poppler|nss3|smime3)' <<<"$needed"; then
        echo "$program links the libraries above, which only reading a PDF page needs"
        exit 1
    fi
    # Thread-local data reached through the dynamic loader (code built for
    # modules, std::call_once) makes a program name the loader itself, which
    # Debian's package checks cannot place.
    if grep -E '^ld-linux' <<<"$needed"; then
        echo "$program names the dynamic loader as a library"
        exit 1
    fi
done
echo "no program links Poppler"
