#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs each fuzz target under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, outside the test run:
#   fuzz/run.sh [seconds per target, default 60] [target...]
# Builds with clang into build/fuzz (Debian: clang, libfuzzer-14-dev).
# Starts from the committed seeds (fuzz/corpus/<name>/); what it finds new
# goes to build/fuzz/corpus/<name>/, crashes to build/fuzz/crashes/. Add an
# input worth keeping to fuzz/corpus/<name>/ by hand: the test run replays
# that folder.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="$root/build/fuzz"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(responseheaders id3v2 cacherecord settingsupdate)

sanitizers="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTUNVELO_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build/crashes"
status=0
for name in "${targets[@]}"; do
    mkdir -p "$build/corpus/$name"
    echo "== $name: $seconds s"
    # Qt's own allocations outlive a run: leaks are not what is looked for.
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    QT_QPA_PLATFORM=offscreen \
        "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/crashes/$name-" \
        "$build/corpus/$name" "$here/corpus/$name" || status=1
done
exit $status
