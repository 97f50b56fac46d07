#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs what the program needs, builds it and starts it (tools/start.sh).
#   tools/run.sh           play from the maker's server, or from the local demo
#                          server while the program is built for the
#                          placeholder host (TUNVELO_HOST's default)
#   tools/run.sh --demo    play generated songs from the local demo server
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
demo=()
[ "${1:-}" = "--demo" ] && demo=(--demo)

"$root/tools/install-deps.sh" run
build="$root/build/release"
cmake --preset release -S "$root" >/dev/null
# The first build shows its progress; a later one only what goes wrong, so
# that a run of a built program is quiet.
if [ -x "$build/app/tunvelo" ]; then
    cmake --build "$build" --target tunvelo -- --quiet | { grep -vx 'ninja: no work to do.' || true; }
else
    cmake --build "$build" --target tunvelo
fi
exec "$root/tools/start.sh" "${demo[@]}" "$build"
