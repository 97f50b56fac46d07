#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Starts a built program. Its songs come from the host it was built for (the
# CMake cache variable TUNVELO_HOST); while that is the placeholder no network
# serves (its default), or with --demo, from the local demo server
# (tools/demo.sh) instead, and one line on the terminal says so.
#   tools/start.sh [--demo] BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
demo=0
if [ "${1:-}" = "--demo" ]; then
    demo=1
    shift
fi
[ $# -eq 1 ] || { echo "usage: $0 [--demo] BUILD_DIR" >&2; exit 2; }
build="$1"
program="$build/app/tunvelo"

cached() {
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
host="$(cached TUNVELO_HOST)"
if [ "$host" = "$(cached TUNVELO_PLACEHOLDER_HOST)" ]; then
    echo "tunvelo: playing generated songs from a local demo server: the built-in host $host is a placeholder (configure TUNVELO_HOST for a real one)"
elif [ $demo -eq 1 ]; then
    echo "tunvelo: playing generated songs from a local demo server in place of $host"
else
    exec "$program"
fi
exec "$here/demo.sh" "$program"
