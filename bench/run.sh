#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# One command for the media player benchmark: installs the peers, builds the
# component's bench host, and prints the side-by-side table.
#   bench/run.sh [--runs N] [--paced-runs N]
#   bench/run.sh --outages [--outage-seconds 5,30,120] [--runs N]   (bench/outage.py)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${TUNVELO_BENCH_BUILD:-$here/../build/bench-driver}

# Peers and tools from Debian (skipped when already there).
need=""
command -v gst-play-1.0 >/dev/null || need="$need gstreamer1.0-plugins-base-apps"
command -v mpv >/dev/null || need="$need mpv"
command -v ffplay >/dev/null || need="$need ffmpeg"
command -v strace >/dev/null || need="$need strace" # counts connection attempts in outages
for tool in Xvfb xdotool; do
    command -v $tool >/dev/null || need="$need xvfb xdotool x11-utils"
done
for tool in sox lame parec pulseaudio; do
    command -v $tool >/dev/null || need="$need sox lame pulseaudio pulseaudio-utils"
done
if [ -n "$need" ]; then
    if [ "$(id -u)" = 0 ]; then
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need >/dev/null \
            || echo "bench: could not install$need; those peers are left out" >&2
    else
        echo "bench: missing$need (install them as root); those peers are left out" >&2
    fi
fi

# Builds quietly; on a failure, shows what the build said.
quietly() {
    log=$(mktemp)
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "bench: failed: $*" >&2
        exit 1
    fi
    rm -f "$log"
}
# Outages: the real program and the peers, no component host (bench/outage.py).
if [ "${1:-}" = "--outages" ]; then
    shift
    app_build=${TUNVELO_BENCH_APP_BUILD:-$here/../build/bench-app}
    quietly cmake -S "$here/.." -B "$app_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    quietly cmake --build "$app_build"
    TUNVELO_BUILD_DIR="$app_build" exec /usr/bin/python3 "$here/outage.py" --program "$app_build/app/tunvelo" "$@"
fi
quietly cmake -S "$here/driver" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
quietly cmake --build "$build"
# The real program, an optimised build without the tests.
app_build=${TUNVELO_BENCH_APP_BUILD:-$here/../build/bench-app}
quietly cmake -S "$here/.." -B "$app_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
quietly cmake --build "$app_build"
TUNVELO_BUILD_DIR="$app_build" exec /usr/bin/python3 "$here/bench.py" --driver "$build/tunvelo_bench_driver" \
    --program "$app_build/app/tunvelo" --floor "$build/tunvelo_bench_floor" "$@"
