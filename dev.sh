#!/usr/bin/env bash
# The project's commands. Each installs what it needs first.
#   ./dev.sh run     build and start the window
#   ./dev.sh test    build with sanitizers and run every test
#   ./dev.sh bench   build optimised and run the benchmarks
#   ./dev.sh fuzz [SECONDS]   fuzz the readers of untrusted input (default 60 s)
#   ./dev.sh package build the Debian package build/release/chopmark_*.deb
set -euo pipefail
cd "$(dirname "$0")"

# Run as yourself: a window started through sudo often cannot reach the
# desktop, and the build folders would belong to root. Missing packages are
# installed through sudo by scripts/install-deps.sh, and only then.
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    echo "Run ./dev.sh as $SUDO_USER, without sudo: it asks for sudo itself when packages are missing." >&2
    exit 2
fi

jobs=$(nproc 2>/dev/null || echo 2)

configure_and_build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
}

case "${1:-}" in
run)
    scripts/install-deps.sh
    configure_and_build release
    shift
    exec build/release/app/chopmark "$@"
    ;;
test)
    scripts/install-deps.sh
    scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
    configure_and_build dev
    ctest --preset dev -j "$jobs"
    ;;
bench)
    scripts/install-deps.sh
    configure_and_build release
    for b in build/release/bench/bench_*; do
        "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
    done
    bench/document_ratios.py build/release/cli/chopmark-render
    bench/ofd_ratios.py build/release/cli/chopmark-render
    bench/ofd_render_ratio.py build/release/cli/chopmark-render build/release/bench/qtpdf_render
    bench/extract_ratio.py build/release/bench/extract_scan
    bench/invalid_names_ratio.py build/release/cli/chopmark-render
    bench/stamp_documents_ratio.py build/release/cli/chopmark-render
    ;;
fuzz)
    scripts/install-deps.sh
    scripts/fuzz.sh "${2:-60}"
    ;;
package)
    scripts/install-deps.sh
    configure_and_build release
    rm -f build/release/chopmark_*.deb
    cpack --config build/release/CPackConfig.cmake -B build/release
    ls build/release/chopmark_*.deb
    ;;
*)
    sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
