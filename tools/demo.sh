#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Plays generated songs instead of the maker's: starts the tests' local stream
# server and runs the program with http_proxy pointed at it, so that every song
# URL (under the real host name) is answered with that song's own tone. The
# server stops when the program ends.
#   tools/demo.sh [PROGRAM]     default: build/release/app/tunvelo
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-$root/build/release/app/tunvelo}"
exec /usr/bin/python3 "$root/test_support/harness.py" with-env --server "" --proxy -- "$program"
