#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing chopmark
# need, and only those that are missing. Needs root when something is missing.
set -euo pipefail

packages=(
    # build
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-svg-dev libgl-dev libpng-dev
    # the seal's type faces: brush script and the serif stand-in for 宋体
    fonts-lxgw-wenkai fonts-noto-cjk
    # Qt's own dialogs in the user's language
    qt6-translations-l10n
    # the window on a real display, and the checks that drive it
    qt6-qpa-plugins xvfb xauth xdotool imagemagick
    # the Debian package, and the checks of what it installs
    dpkg-dev file desktop-file-utils appstream libxml2-utils man-db x11-utils lintian
    # benchmarks and the fuzzer
    libbenchmark-dev clang libclang-rt-14-dev
    # the Python peer that the batch benchmark is measured against
    python3-pil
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

if [ "$(id -u)" -ne 0 ]; then
    echo "chopmark needs these Debian packages: ${missing[*]}" >&2
    echo "Install them as root, for example: sudo $0" >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
fc-cache -f >/dev/null 2>&1 || true
