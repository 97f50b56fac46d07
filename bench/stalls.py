#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Counts the breaks right after a song starts, on a busy machine.

Each try selects an entry, waits until its start has been fetched ahead,
presses Enter, and watches the first seconds (with --fresh, it double-clicks
an entry nothing was fetched of, a start from the network as it comes). The
server sends at the song's bit rate in 20 ms slices; with --bursty, a
second's worth at once each second (give or take 0.1 s), and with --nginx
a real nginx sends with `limit_rate`, both at --pace times the bit rate
(1.25 unless said); with --fast, the test server sends at once. A try "stalled" when the status line said anything but
Connecting… and Playing, or the sound server saw its stream run out of
audio (PulseAudio's own log of underruns). Nothing records the sound output
(listening to it changes when it starts taking audio). Each try's start
cost is the time from "Connecting…" to "Playing" on the status line. A
process spins on each core unless --idle; run it beside a parallel build
for a machine as loaded as a developer's.

    bench/stalls.py [--tries 30] [--kbps 128] [--fresh] [--bursty | --nginx | --fast] [--pace F]
                    [--logs DIR] [--idle] [--build build/ci] [--program PATH]
"""

import argparse
import contextlib
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "test_support"))

SMOOTH = {"Connecting…", "Playing"}
SONGS = 24
STATUS = re.compile(r'^\s*(\d+\.\d+) tunvelo\.media: status: "([^"]*)"', re.M)


def start_cost_ms(log):
    """From the first "Connecting…" to the first "Playing" after it, in ms."""
    said = STATUS.findall(log)
    connecting = next((float(t) for t, text in said if text == "Connecting…"), None)
    playing = next((float(t) for t, text in said
                    if text == "Playing" and connecting is not None and float(t) >= connecting),
                   None)
    return None if playing is None else round((playing - connecting) * 1000)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tries", type=int, default=30)
    parser.add_argument("--kbps", type=int, default=128)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--watch", type=float, default=4.0, help="seconds watched after Playing")
    parser.add_argument("--idle", action="store_true", help="no busy processes")
    parser.add_argument("--logs", default=None, metavar="DIR",
                        help="keep each try's part of the program's log here")
    parser.add_argument("--fresh", action="store_true",
                        help="double-click a song nothing was fetched of, instead of select, Enter")
    sender = parser.add_mutually_exclusive_group()
    sender.add_argument("--bursty", action="store_true",
                        help="the test server sends a second's worth at once each second")
    sender.add_argument("--nginx", action="store_true", help="nginx sends, with limit_rate")
    sender.add_argument("--fast", action="store_true", help="the test server sends at once")
    parser.add_argument("--pace", type=float, default=None,
                        help="times the bit rate sent at (1.25 with --bursty or --nginx, else 1)")
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "ci"))
    parser.add_argument("--program", default=None, help="another build's program to run")
    args = parser.parse_args()
    os.environ["TUNVELO_BUILD_DIR"] = os.path.abspath(args.build)

    from desktop import Desktop, list_row_point, wait_for
    from nginxserver import NginxServer
    from sound import PulseAudio
    from streamclient import StreamServer
    from systembus import SystemBus

    busy = [] if args.idle else [
        subprocess.Popen([sys.executable, "-c", "while True: pass"])
        for _ in range(os.cpu_count() or 2)]
    pace = args.pace or (1.25 if args.bursty or args.nginx else 1.0)
    stalls = 0
    costs = []
    try:
        with contextlib.ExitStack() as stack:
            pulse = PulseAudio(debug_log=True).start()
            stack.callback(pulse.stop)
            bus = SystemBus().start()
            stack.callback(bus.stop)
            if args.nginx:
                server = stack.enter_context(NginxServer(
                    {n: (args.kbps, args.seconds) for n in range(1, SONGS + 1)}, pace))
            else:
                mode = "bursty" if args.bursty else "ok" if args.fast else "paced"
                # Every song made before the first try: a try costs no song making.
                server = StreamServer("--mode", mode, "--pregen",
                                      ",".join(str(n) for n in range(1, SONGS + 1)),
                                      "--pace", str(pace), "--kbps", str(args.kbps),
                                      "--seconds", str(args.seconds)).start()
                stack.callback(server.stop)
            desk = stack.enter_context(Desktop())
            env = dict(pulse.env(), **bus.env(),
                       http_proxy=f"http://127.0.0.1:{server.port}/", no_proxy="", NO_PROXY="",
                       QT_MESSAGE_PATTERN="%{time boot} %{category}: %{message}",
                       QT_LOGGING_RULES="tunvelo.media.debug=true;tunvelo.media.info=true;"
                                        "tunvelo.cache.info=true")
            app = None
            for t in range(args.tries):
                n = t % SONGS + 1
                if n == 1:  # a new program: none of the songs kept or fetched
                    if app:
                        app.stop()
                    app = desk.launch(env=env, program=args.program)
                    main_window = desk.wait_window("Tunvelo V2")
                    fetched = 0
                underruns = pulse.underruns()
                if args.fresh:
                    log_before = len(app.log())
                    desk.double_click(main_window, *list_row_point(n - 1))
                else:
                    desk.click(main_window, *list_row_point(n - 1))
                    wait_for(lambda: app.log().count("start fetched ahead:") > fetched, 20,
                             f"song {n}'s start")
                    fetched += 1
                    log_before = len(app.log())
                    desk.key("Return")
                wait_for(lambda: '"Playing"' in app.log()[log_before:], 20, "Playing")
                time.sleep(args.watch)
                log = app.log()[log_before:]
                said = [text for _, text in STATUS.findall(log)]
                ran_out = pulse.underruns() - underruns
                broke = not set(said) <= SMOOTH or ran_out > 0
                stalls += broke
                cost = start_cost_ms(log)
                costs.append(cost)
                if args.logs:
                    os.makedirs(args.logs, exist_ok=True)
                    with open(os.path.join(args.logs, f"try{t + 1:02d}.log"), "w") as f:
                        f.write(log)
                print(f"try {t + 1:2d}, song {n:2d}: {'STALL ' if broke else 'smooth'} "
                      f"{cost} ms to Playing, {ran_out} underruns, {said}", flush=True)
            if app:
                app.stop()
    finally:
        for p in busy:
            p.kill()
    sender = ("nginx" if args.nginx else "bursty server" if args.bursty else
              "fast server" if args.fast else "paced server")
    known = sorted(c for c in costs if c is not None)
    if not args.fast:
        sender += f" at {pace:g} times the bit rate"
    print(f"{stalls} stalls in {args.tries} tries ({args.kbps} kbps, {sender}, "
          f"{'double-click, nothing fetched' if args.fresh else 'select, fetched, Enter'}, "
          f"{'no' if args.idle else 'a'} process spinning on each core)")
    if known:
        print(f"to Playing: median {statistics.median(known):.0f} ms, "
              f"most {known[-1]} ms, least {known[0]} ms")


if __name__ == "__main__":
    main()
