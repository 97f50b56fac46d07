#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs the Debian 12 packages one kind of work needs.
#   tools/install-deps.sh run     build and run the program, and its demo server
#   tools/install-deps.sh test    build and run every test
#   tools/install-deps.sh bench   the benchmarks (tests plus the peer players)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"

lists=("$here/packages-build.txt" "$here/packages-run.txt" "$here/packages-demo.txt")
case "${1:-run}" in
    run) ;;
    test) lists+=("$here/packages-test.txt" "$root/test_support/packages-media.txt") ;;
    bench) lists+=("$here/packages-test.txt" "$root/test_support/packages-media.txt" "$root/bench/packages-bench.txt") ;;
    *) echo "usage: $0 run|test|bench" >&2; exit 2 ;;
esac

packages=()
for list in "${lists[@]}"; do
    [ -f "$list" ] || continue
    while read -r name _; do
        [[ -z "$name" || "$name" == \#* ]] || packages+=("$name")
    done < "$list"
done

# Skip apt entirely when everything is there already.
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "run as root, or install sudo" >&2; exit 1; }
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
