#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs what the program needs, builds it and starts it.
#   tools/run.sh           play from the maker's server
#   tools/run.sh --demo    play generated songs from a local server instead
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
demo=0
[ "${1:-}" = "--demo" ] && demo=1

if [ $demo -eq 1 ]; then
    "$root/tools/install-deps.sh" test
else
    "$root/tools/install-deps.sh" run
fi
cmake --preset release -S "$root" >/dev/null
cmake --build "$root/build/release" --target tunvelo

program="$root/build/release/app/tunvelo"
if [ $demo -eq 1 ]; then
    exec "$root/tools/demo.sh" "$program"
fi
exec "$program"
