#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Side-by-side benchmark of the media player component and three peers.

Everything plays into a private PulseAudio null sink, recorded for the whole
run; a figure is read off that recording, never off a program's own word.

  first audio, fast      URL handed over (peers: process start) to the first
                         non-silent sample, from a server as fast as loopback
  first audio, paced     the same from a server that sends at the bit rate
  gaps > 50 ms           silent gaps over 50 ms in the first 10 s (paced)
  switch                 a new URL while a song plays, until its tone is heard
  resident MB, CPU %     while playing from the fast server

The real program (with --program) runs under its own Xvfb, reaches the
servers through http_proxy under the real host name, and is driven with
xdotool: first audio is a double-click on an entry to the first non-silent
sample; switch is a second double-click until the new song's tone; start-up
is process start to the splash on screen, and splash to main window (the
1259 ms hand-over plus building the main window); a minimal Qt Widgets
window (--floor) is the floor for the first.

With --profiles lan,dsl,mobile, a second table: first audio and bytes
fetched per slow-link profile, the program's kept songs, songs fetched ahead
and neither, beside the peers on the same link (profiles.py).

Medians of --runs runs. Prints a table; never passes or fails.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "test_support"))
import sound  # noqa: E402
import streamclient  # noqa: E402
from processes import stop_process  # noqa: E402

SONG_PATH = "/Softwares/Tunvelo/live/"


class Driver:
    """The component in its bench host, driven over stdin."""

    name = "tunvelo component"

    def __init__(self, binary, env):
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, env=env)
        line = self.proc.stdout.readline()
        if "ready" not in line:
            raise RuntimeError("bench driver did not start")
        time.sleep(1.0)  # settled, like a window waiting for a click

    def send(self, line):
        t = time.monotonic()
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return t

    @property
    def pid(self):
        return self.proc.pid

    def close(self):
        try:
            self.send("quit")
            self.proc.wait(5)
        except Exception:
            self.proc.kill()
            self.proc.wait()


PEERS = {
    "gst-play-1.0": lambda url: ["gst-play-1.0", "-q", url],
    "mpv --no-video": lambda url: ["mpv", "--no-video", "--really-quiet", "--no-config", url],
    "ffplay -nodisp": lambda url: ["ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", url],
}


def song_onset(recording, n, after, window_ms=60, step_ms=10):
    """Monotonic time at which song n's tone is first heard after `after`:
    the start of the first 60 ms window that holds that tone alone."""
    rate = recording.rate
    size = int(rate * window_ms / 1000)
    step = int(rate * step_ms / 1000)
    i = recording.index_at(after)
    samples = recording.samples
    while i + size <= len(samples):
        chunk = sound.Recording(samples[i:i + size], rate, [(0, 0.0)])
        if sound.song_for_frequency(chunk.dominant_frequency(), tolerance=12) == n:
            return recording.time_of(i)
        i += step
    return None


def proc_stats(pid):
    with open(f"/proc/{pid}/status") as f:
        rss_kb = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    return rss_kb / 1024.0, ticks / os.sysconf("SC_CLK_TCK")


def fmt(values, unit="ms", scale=1000.0):
    values = [v for v in values if v is not None]
    if not values:
        return "n/a"
    return f"{statistics.median(values) * scale:.0f} {unit}"


PROGRAM = "tunvelo program"


def wait_visible(desk, caption, timeout=20):
    """Monotonic time at which a window with `caption` was first seen mapped."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if desk.find_windows(caption):
            return time.monotonic()
        time.sleep(0.005)
    return None


def run_program(args, pulse, fast, paced, results, events):
    """The real program: start-up, first audio, switch, memory and CPU."""
    import desktop
    with desktop.Desktop() as desk:
        def launch(server):
            env = dict(pulse.env(), http_proxy=f"http://127.0.0.1:{server.port}/", no_proxy="", NO_PROXY="")
            t = time.monotonic()
            app = desk.launch(env=env, program=args.program)
            return t, app

        def click_row(window, row):
            info = window.info()
            x, y = desktop.list_row_point(row)
            # No --sync: it waits without end when the pointer is already there.
            desk.run(["xdotool", "mousemove", str(info["x"] + x), str(info["y"] + y)])
            time.sleep(0.05)
            t = time.monotonic()
            desk.run(["xdotool", "click", "--repeat", "2", "--delay", "40", "1"])
            return t

        for r in range(args.runs + args.paced_runs):
            paced_run = r >= args.runs
            t_start, app = launch(paced if paced_run else fast)
            t_splash = wait_visible(desk, "Tunvelo Startup")
            t_main = wait_visible(desk, "Tunvelo V2")
            if not paced_run and t_splash and t_main:
                results[PROGRAM]["splash"].append(t_splash - t_start)
                results[PROGRAM]["handover"].append(t_main - t_splash)
            main_window = desk.find_windows("Tunvelo V2")[0]
            time.sleep(1.0)  # settled, waiting for a click
            row = r % 4
            t0 = click_row(main_window, row)
            if paced_run:
                time.sleep(11.0)
                events.append((PROGRAM, "paced", t0, row + 1, time.monotonic()))
            else:
                if r == 0:
                    time.sleep(3.0)
                    rss, cpu0 = proc_stats(app.proc.pid)
                    w0 = time.monotonic()
                    time.sleep(5.0)
                    rss2, cpu1 = proc_stats(app.proc.pid)
                    results[PROGRAM]["rss"].append(max(rss, rss2))
                    results[PROGRAM]["cpu"].append((cpu1 - cpu0) / (time.monotonic() - w0) * 100)
                else:
                    time.sleep(2.5)
                events.append((PROGRAM, "fast", t0, row + 1, time.monotonic()))
                nxt = (row + 1) % 4
                t1 = click_row(main_window, nxt)
                time.sleep(2.0)
                events.append((PROGRAM, "switch", t1, nxt + 1, time.monotonic()))
            app.stop()
            time.sleep(0.6)

        if args.floor:
            for _ in range(args.runs):
                t = time.monotonic()
                proc = subprocess.Popen([args.floor], env=desk.env(), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                shown = wait_visible(desk, "Tunvelo Bench Floor")
                if shown:
                    results[PROGRAM]["floor"].append(shown - t)
                stop_process(proc)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--program", help="the real program, measured under Xvfb")
    parser.add_argument("--floor", help="a minimal Qt Widgets program, the start-up floor")
    parser.add_argument("--only-program", action="store_true", help="leave out the component and the peers")
    parser.add_argument("--raw", action="store_true", help="print every run's figures too")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--paced-runs", type=int, default=3)
    parser.add_argument("--profiles", help="slow-link profiles for the second table, e.g. lan,dsl,mobile")
    parser.add_argument("--only-profiles", action="store_true", help="only the second table (needs --program)")
    args = parser.parse_args()
    if (args.profiles or args.only_profiles) and not args.program:
        parser.error("--profiles and --only-profiles measure the program: give --program")
    if args.profiles:
        from slowlink import PROFILES
        unknown = set(args.profiles.split(",")) - set(PROFILES)
        if unknown:
            parser.error(f"unknown profiles {', '.join(sorted(unknown))}; there are {', '.join(PROFILES)}")

    pulse = sound.PulseAudio().start()
    fast = streamclient.StreamServer("--pregen", "1,2,3,4").start()
    paced = streamclient.StreamServer("--mode", "paced", "--pregen", "1,2,3,4").start()
    env = dict(os.environ, **pulse.env(), QT_QPA_PLATFORM="offscreen")
    env.pop("http_proxy", None)
    recorder = sound.Recorder(pulse.server)
    # Wake the idle monitor: its first block can take a second or two.
    warm = subprocess.Popen(PEERS["gst-play-1.0"](fast.url(1) + "?seconds=2"), env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    recorder.start(timeout=20)
    warm.wait()
    time.sleep(0.5)

    players = ([PROGRAM] if args.program else []) + ["tunvelo component"] + \
        [p for p in PEERS if shutil.which(PEERS[p]("x")[0])]
    if args.only_program and args.program:
        players = [PROGRAM]
    results = {p: {"fast": [], "paced": [], "gaps": [], "switch": [], "rss": [], "cpu": [],
                   "splash": [], "handover": [], "floor": []} for p in players}
    events = []  # (player, kind, t0, song, end)

    def run_player(player, url, song, seconds, stats=False):
        if player == "tunvelo component":
            d = Driver(args.driver, env)
            t0 = d.send("url " + url)
            pid = d.pid
            closer = d.close
        else:
            t0 = time.monotonic()
            p = subprocess.Popen(PEERS[player](url), env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            pid = p.pid

            def closer(p=p):
                stop_process(p)
        figures = None
        if stats:
            time.sleep(3.0)
            rss, cpu0 = proc_stats(pid)
            w0 = time.monotonic()
            time.sleep(seconds - 3.0)
            rss2, cpu1 = proc_stats(pid)
            figures = (max(rss, rss2), (cpu1 - cpu0) / (time.monotonic() - w0) * 100)
        else:
            time.sleep(seconds)
        closer()
        end = time.monotonic()
        time.sleep(0.6)  # silence between runs
        return t0, end, figures

    profile_bench = None
    if args.profiles and args.program:
        import profiles
        import desktop
        profile_bench = profiles.ProfileBench(
            args.profiles.split(","), args.runs, args.program,
            {p: PEERS[p] for p in PEERS if shutil.which(PEERS[p]("x")[0])},
            pulse, recorder, sound.SILENCE_THRESHOLD, desktop.HOST)
        profile_bench.run()
    if args.only_profiles:
        players = []
    if args.program and players:
        run_program(args, pulse, fast, paced, results, events)
    for player in players:
        if player == PROGRAM:
            continue
        for r in range(args.runs):
            song = 1 + r % 4
            t0, end, figures = run_player(player, fast.url(song), song, 8.0 if r == 0 else 3.0, stats=(r == 0))
            events.append((player, "fast", t0, song, end))
            if figures:
                results[player]["rss"].append(figures[0])
                results[player]["cpu"].append(figures[1])
        for r in range(args.paced_runs):
            song = 1 + r % 4
            t0, end, _ = run_player(player, paced.url(song), song, 11.0)
            events.append((player, "paced", t0, song, end))

    # Switching: the component only (the peers take no new URL while playing).
    for r in range(args.runs if "tunvelo component" in players else 0):
        d = Driver(args.driver, env)
        a, b = 1 + r % 4, 1 + (r + 1) % 4
        d.send("url " + fast.url(a))
        time.sleep(2.0)
        t0 = d.send("url " + fast.url(b))
        time.sleep(2.0)
        d.close()
        events.append(("tunvelo component", "switch", t0, b, time.monotonic()))
        time.sleep(0.6)

    recording = recorder.stop()
    for player, kind, t0, song, end in events:
        if kind == "switch":
            onset = song_onset(recording, song, t0)
            results[player]["switch"].append(onset - t0 if onset else None)
            continue
        first = recording.first_sound(after=t0)
        if first is None or first > end:
            results[player][kind].append(None)
            continue
        results[player][kind].append(first - t0)
        if kind == "paced":
            gaps = recording.silent_gaps(first, min(first + 10.0, end - 0.3), min_ms=50)
            results[player]["gaps"].append(len(gaps))

    paced.stop()
    fast.stop()
    pulse.stop()

    if profile_bench:
        header, prows = profile_bench.table(recording)
        widths = [max(len(str(row[i])) for row in [header] + [[r[0], *r[1]] for r in prows])
                  for i in range(len(header))]
        print(f"runs: {profile_bench.runs} per row; medians; peers from process start; "
              "the same link for all")
        print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for label, cells in prows:
            print("| " + " | ".join(str(c).ljust(w) for c, w in zip([label, *cells], widths)) + " |")
        for note in profile_bench.notes:
            print("note:", note)
        if args.raw:
            for key, values in profile_bench.raw.items():
                print(key, values)
        print()
    if not players:
        return 0

    def med(player, key):
        v = [x for x in results[player][key] if x is not None]
        return statistics.median(v) if v else None

    peers = [p for p in players if p != "tunvelo component"]
    rows = []
    header = ["", *players]
    rows.append(["first audio, fast server"] + [fmt(results[p]["fast"]) for p in players])
    rows.append(["first audio, paced server"] + [fmt(results[p]["paced"]) for p in players])
    rows.append(["gaps > 50 ms in first 10 s (paced, median count)"] +
                [f"{statistics.median(results[p]['gaps']):.0f}" if results[p]["gaps"] else "n/a" for p in players])
    rows.append(["switch while playing"] + [fmt(results[p]["switch"]) for p in players])
    rows.append(["resident memory while playing"] + [fmt(results[p]["rss"], "MB", 1.0) for p in players])
    rows.append(["CPU while playing"] + [fmt(results[p]["cpu"], "%", 1.0) for p in players])
    if args.program:
        blank = ["n/a"] * (len(players) - 1)
        rows.append(["process start to splash on screen"] + [fmt(results[PROGRAM]["splash"])] + blank)
        rows.append(["splash to main window (1259 ms hand-over + build)"] +
                    [fmt(results[PROGRAM]["handover"])] + blank)
        if args.floor:
            rows.append(["floor: minimal Qt Widgets window on screen"] + [fmt(results[PROGRAM]["floor"])] + blank)

    widths = [max(len(str(row[i])) for row in [header] + rows) for i in range(len(header))]
    print(f"runs: {args.runs} (fast, switch), {args.paced_runs} (paced); medians; "
          f"peers timed from process start")
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |")

    print()
    if args.raw:
        for p in players:
            print(p, {k: [round(x, 3) if x is not None else None for x in v] for k, v in results[p].items() if v})
    peers = [p for p in peers if p != PROGRAM]
    for ours_name in [p for p in (PROGRAM, "tunvelo component") if p in players]:
        for key, label in (("fast", "fast server"), ("paced", "paced server")):
            ours = med(ours_name, key)
            best = [(med(p, key), p) for p in peers if med(p, key) is not None]
            if ours is not None and best:
                value, name = min(best)
                print(f"ratio {ours_name} / fastest peer ({name}), {label}: {ours / value:.2f}")
        cpu_ours = med(ours_name, "cpu")
        cpu_gst = med("gst-play-1.0", "cpu") if "gst-play-1.0" in players else None
        if cpu_ours is not None and cpu_gst:
            print(f"ratio {ours_name} / gst-play-1.0, CPU: {cpu_ours / cpu_gst:.2f}")
    if args.program and args.floor and med(PROGRAM, "splash") and med(PROGRAM, "floor"):
        print(f"ratio program / floor, process start to first window: "
              f"{med(PROGRAM, 'splash') / med(PROGRAM, 'floor'):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
