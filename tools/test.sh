#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs what the tests need, then builds and runs every test headless:
# widget tests on Qt's offscreen platform, end-to-end tests on their own Xvfb,
# session bus, PulseAudio null sink and local stream server.
#   tools/test.sh            the release build with warnings as errors, then the
#                            AddressSanitizer + UndefinedBehaviorSanitizer build
#   tools/test.sh ci|asan    one of the two
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/tools/install-deps.sh" test
cd "$root"

run() {
    local preset="$1"
    shift
    echo "== $preset build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    echo "== $preset tests"
    ctest --preset "$preset" --timeout 900 -j2 "$@"
}

sanitized() {
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    # The package test installs the build system-wide; the sanitized build is
    # not one to install.
    run asan -E '^e2e_deb$'
}

case "${1:-all}" in
    ci) run ci ;;
    asan) sanitized ;;
    all) run ci && (sanitized) ;;
    *) echo "usage: $0 [ci|asan|all]" >&2; exit 2 ;;
esac
