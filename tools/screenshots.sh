#!/usr/bin/env bash
# Takes the screenshots in docs/ from the real program under a private Xvfb:
# the splash, the main window playing a generated song from the local stream
# server, and the About window.
#   tools/screenshots.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
export TUNVELO_BUILD_DIR="$build" PYTHONPATH="$root/test_support"
exec /usr/bin/python3 - "$root/docs" <<'PY'
import os, sys, time
from desktop import Desktop, list_row_point
from harness import PulseAudio, StreamServer

docs = sys.argv[1]
os.makedirs(docs, exist_ok=True)
with PulseAudio() as pulse, StreamServer("--seconds", "120") as server, Desktop() as desk:
    env = dict(pulse.env(), http_proxy=f"http://127.0.0.1:{server.port}/")
    desk.launch(env=env)
    splash = desk.wait_window("Tunvelo Startup")
    time.sleep(0.3)
    desk.screenshot(os.path.join(docs, "splash.png"), splash)
    main = desk.wait_window("Tunvelo V2")
    time.sleep(0.5)
    desk.double_click(main, *list_row_point(6))
    time.sleep(3)
    desk.run(["xdotool", "mousemove", "5", "5"])
    time.sleep(0.3)
    desk.screenshot(os.path.join(docs, "main-window.png"), main)
    desk.click(main, 150, 100)
    about = desk.wait_window("About Tunvelo V2")
    time.sleep(0.5)
    desk.run(["xdotool", "mousemove", "5", "5"])
    desk.screenshot(os.path.join(docs, "about-window.png"), about)
print("screenshots in", docs)
PY
