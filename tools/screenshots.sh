#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Takes the screenshots in docs/ from the real program under a private Xvfb:
# the splash, the main window playing a generated song from the local stream
# server, and the About window; then the main window again at QT_SCALE_FACTOR=2
# (main-window@2x.png) on a screen large enough for it, and in Nepali
# (main-window-ne.png, LANG=ne_NP.UTF-8).
#   tools/screenshots.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
export TUNVELO_BUILD_DIR="$build" PYTHONPATH="$root/test_support"
exec /usr/bin/python3 - "$root/docs" <<'PY'
import os, sys, time
from desktop import Desktop, list_row_point
from sound import PulseAudio
from streamclient import StreamServer

docs = sys.argv[1]
os.makedirs(docs, exist_ok=True)


def program_env(pulse, server, **extra):
    return dict(pulse.env(), http_proxy=f"http://127.0.0.1:{server.port}/", **extra)


def play_and_shoot_main(desk, main, path, scale=1):
    """Plays a song, moves the pointer away and takes the main window."""
    x, y = list_row_point(6)
    desk.double_click(main, scale * x, scale * y)   # X coordinates are device pixels
    time.sleep(3)
    desk.run(["xdotool", "mousemove", "5", "5"])
    time.sleep(0.3)
    desk.screenshot(path, main)


def windows_at_1x(pulse, server):
    with Desktop() as desk:
        desk.launch(env=program_env(pulse, server))
        splash = desk.wait_window("Tunvelo Startup")
        time.sleep(0.3)
        desk.screenshot(os.path.join(docs, "splash.png"), splash)
        main = desk.wait_window("Tunvelo V2")
        time.sleep(0.5)
        play_and_shoot_main(desk, main, os.path.join(docs, "main-window.png"))
        desk.click(main, 150, 100)
        about = desk.wait_window("About Tunvelo V2")
        time.sleep(0.5)
        desk.run(["xdotool", "mousemove", "5", "5"])
        desk.screenshot(os.path.join(docs, "about-window.png"), about)


def main_window_at_2x(pulse, server):
    """Two device pixels per logical pixel: the window is 1236 x 1060."""
    with Desktop(screen=(2560, 1600)) as desk:
        desk.launch(env=program_env(pulse, server, QT_SCALE_FACTOR="2"))
        main = desk.wait_window("Tunvelo V2")
        time.sleep(0.5)
        play_and_shoot_main(desk, main, os.path.join(docs, "main-window@2x.png"), scale=2)


def main_window_in_nepali(pulse, server):
    """The program's own words in Nepali; captions and the catalogue as ever."""
    with Desktop() as desk:
        desk.launch(env=program_env(pulse, server, LANG="ne_NP.UTF-8", LANGUAGE="", LC_ALL="",
                                    LC_MESSAGES=""))
        main = desk.wait_window("Tunvelo V2")
        time.sleep(0.5)
        play_and_shoot_main(desk, main, os.path.join(docs, "main-window-ne.png"))


with PulseAudio() as pulse, StreamServer("--seconds", "120") as server:
    windows_at_1x(pulse, server)
    main_window_at_2x(pulse, server)
    main_window_in_nepali(pulse, server)
print("screenshots in", docs)
PY
