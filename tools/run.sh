#!/usr/bin/env bash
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
    exec /usr/bin/python3 "$root/test_support/harness.py" with-env --server "" --proxy -- "$program"
fi
exec "$program"
