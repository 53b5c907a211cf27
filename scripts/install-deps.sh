#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing chopmark
# need, and only those that are missing: it names them, then installs them
# through sudo (directly when it already runs as root). With nothing missing
# it neither asks for a password nor touches the system.
set -euo pipefail

packages=(
    # build
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-svg-dev libgl-dev libpng-dev
    # stamping PDF documents, and the checks that render and read them back
    libqpdf-dev poppler-utils
    # signing stamped documents: Poppler's Qt binding over NSS, pk12util, and the test certificates
    libpoppler-qt6-dev libnss3-dev libnss3-tools openssl
    # PAdES signatures: OpenSSL's CMS and time-stamps, libcurl for the TSA and
    # revocation data, p11-kit's PKCS#11 header for keys on tokens
    libssl-dev libcurl4-openssl-dev libp11-kit-dev
    # the checks of signatures by other readers, the token the tests sign
    # with, and the loopback time-stamp authority and CRL server of the tests
    mupdf-tools softhsm2 opensc python3
    # OFD documents (zip packages) and the fixed clock under which the tests
    # sign with sample seals that have expired; unzip and zip are the
    # benchmark's reference for rewriting a package
    libzip-dev faketime unzip zip
    # the TIFF and other pictures that OFD pages may hold
    qt6-image-formats-plugins
    # the designer's view of the PDF pages it stamps
    qt6-pdf-dev
    # the seal's type faces: brush script and the serif stand-in for 宋体
    fonts-lxgw-wenkai fonts-noto-cjk
    # the sans digits of the invoice seal's taxpayer number
    fonts-dejavu-core
    # Qt's own dialogs in the user's language
    qt6-translations-l10n
    # the window on a real display, and the checks that drive it
    qt6-qpa-plugins xvfb xauth xdotool imagemagick
    # the Debian package, and the checks of what it installs
    dpkg-dev file desktop-file-utils appstream libxml2-utils man-db x11-utils lintian
    # the check of the design files' MIME type
    shared-mime-info
    # benchmarks and the fuzzer
    libbenchmark-dev clang libclang-rt-14-dev
    # the Python peer that the batch benchmark is measured against, and qpdf's
    # own program that signing a signed document is measured against
    python3-pil qpdf
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "chopmark needs these Debian packages, which are not installed: ${missing[*]}" >&2
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "Install them as root: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing them with sudo (it may ask for your password)." >&2
    as_root=(sudo)
fi

"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
"${as_root[@]}" fc-cache -f >/dev/null 2>&1 || true
