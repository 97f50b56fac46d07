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
# Built only when something changed, so that a run after the first is quiet.
if [ "$(cd "$build" && ninja -n tunvelo)" != "ninja: no work to do." ]; then
    cmake --build "$build" --target tunvelo
fi
exec "$root/tools/start.sh" "${demo[@]}" "$build"
