#!/usr/bin/env bash
# Installs what the tests need, builds with warnings as errors, and runs every
# test headless: widget tests on Qt's offscreen platform, end-to-end tests on
# their own Xvfb, PulseAudio null sink and local stream server.
#   tools/test.sh            the release build (what CI runs)
#   tools/test.sh asan       the AddressSanitizer + UndefinedBehaviorSanitizer build
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-ci}"

"$root/tools/install-deps.sh" test
cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
if [ "$preset" = asan ]; then
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
ctest --preset "$preset" --timeout 600 -j2
