#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Where a new song's first sound spends its time, on one slow link.

The real program under its own Xvfb reaches a local stream server through a
slow link (slowlink.py, --profile, default mobile) under the real host name;
each run double-clicks an entry never selected before (not kept, nothing
fetched ahead) and waits for the first sound on the null sink. The program's
own debug log, stamped on the same monotonic clock as the recording, names
the steps between:

  the click             the second click of the double-click (xdotool)
  play request          the player shows "Connecting…"
  asked                 the feed made its request
  request out           Qt's network access sent it (a connection was ready)
  answered              the status and headers came back
  first bytes           the first bytes pushed to the decoder
  prerolled             the pipeline reached PAUSED
  lead                  enough audio to start safely: PLAYING asked for
  playing               the pipeline reached PLAYING
  first sound           the first non-silent sample recorded

Prints the median time of each step from the click, and the step's own share.
"""

import argparse
import os
import re
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "test_support"))
import desktop  # noqa: E402
import sound  # noqa: E402
from slowlink import SlowLink  # noqa: E402
from streamclient import StreamServer  # noqa: E402

STEPS = [
    ("play request", r'status: "Connecting…"'),
    ("asked", r"asking for the song from byte"),
    ("request out", r"the request went out"),
    ("answered", r"answered \d+"),
    ("first bytes", r"bytes to the decoder"),
    ("prerolled", r"pipeline READY -> PAUSED"),
    ("lead", r"the lead is there"),
    ("playing", r"pipeline PAUSED -> PLAYING"),
]
LINE = re.compile(r"^\s*(\d+\.\d+) (.*)$")


def log_times(log, since):
    """(seconds, text) of the program's log lines stamped at or after `since`."""
    out = []
    for line in log.splitlines():
        m = LINE.match(line)
        if m and float(m.group(1)) >= since:
            out.append((float(m.group(1)), m.group(2)))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=None, help="the program (default: the build's)")
    parser.add_argument("--profile", default="mobile")
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()

    server = StreamServer("--seconds", "20", "--pregen",
                          ",".join(str(n) for n in range(1, args.runs + 2))).start()
    link = SlowLink(server.port, args.profile, max_seconds=1800)
    threading.Thread(target=link.serve, daemon=True).start()
    pulse = sound.PulseAudio().start()
    rows = []
    try:
        with desktop.Desktop() as desk:
            env = dict(pulse.env(), http_proxy=f"http://127.0.0.1:{link.port}/", no_proxy="",
                       NO_PROXY="", QT_LOGGING_RULES="tunvelo.media.debug=true",
                       QT_MESSAGE_PATTERN="%{time boot} %{category}: %{message}")
            app = desk.launch(env=env, program=args.program,
                              cache_home=tempfile.mkdtemp(prefix="cache-", dir=desk.tmp))
            main_window = desk.wait_window("Tunvelo V2")
            time.sleep(3.0)  # past the connection opened ahead at start-up
            origin = main_window.info()
            recorder = sound.Recorder(pulse.server).start()
            for row in range(args.runs):
                x, y = desktop.list_row_point(row)
                desk.run(["xdotool", "mousemove", str(origin["x"] + x), str(origin["y"] + y)])
                time.sleep(0.1)
                desk.run(["xdotool", "click", "--repeat", "2", "--delay", "40", "1"])
                # xdotool's second click left it at most a moment ago; the
                # program's own record of the press is the play request.
                clicked = time.monotonic()
                heard = recorder.sound_after(clicked - 1.0, 15)
                time.sleep(0.5)
                lines = log_times(app.log(), clicked - 1.0)
                times = {}
                for name, pattern in STEPS:
                    hit = next((t for t, text in lines if re.search(pattern, text)), None)
                    times[name] = hit
                if heard is not None and times["play request"] is not None:
                    base = times["play request"]
                    times["first sound"] = clicked - 1.0 + heard
                    rows.append({k: (v - base) * 1000 if v is not None else None
                                 for k, v in times.items()})
                desk.run(["gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.tunvelo",
                          "--object-path", "/org/mpris/MediaPlayer2",
                          "--method", "org.mpris.MediaPlayer2.Player.Stop"], check=False)
                time.sleep(1.0)
            recorder.stop()
            app.stop()
    finally:
        link.close()
        pulse.stop()
        server.stop()

    names = [n for n, _ in STEPS] + ["first sound"]
    print(f"{args.profile}: {len(rows)} runs; medians in ms from the play request")
    print("| step | at | the step itself |")
    print("|---|---|---|")
    before = 0.0
    for name in names:
        values = [r[name] for r in rows if r.get(name) is not None]
        if not values:
            print(f"| {name} | n/a | |")
            continue
        at = statistics.median(values)
        print(f"| {name} | {at:.0f} | {at - before:+.0f} |")
        before = at
    return 0


if __name__ == "__main__":
    sys.exit(main())
