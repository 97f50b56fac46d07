#!/usr/bin/python3
"""Side-by-side benchmark of the media player component and three peers.

Everything plays into a private PulseAudio null sink, recorded for the whole
run; a figure is read off that recording, never off a program's own word.

  first audio, fast      URL handed over (peers: process start) to the first
                         non-silent sample, from a server as fast as loopback
  first audio, paced     the same from a server that sends at the bit rate
  gaps > 50 ms           silent gaps over 50 ms in the first 10 s (paced)
  switch                 a new URL while a song plays, until its tone is heard
  resident MB, CPU %     while playing from the fast server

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
import harness  # noqa: E402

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
        chunk = harness.Recording(samples[i:i + size], rate, [(0, 0.0)])
        if harness.song_for_frequency(chunk.dominant_frequency(), tolerance=12) == n:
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--paced-runs", type=int, default=3)
    args = parser.parse_args()

    pulse = harness.PulseAudio().start()
    fast = harness.StreamServer("--pregen", "1,2,3,4").start()
    paced = harness.StreamServer("--mode", "paced", "--pregen", "1,2,3,4").start()
    env = dict(os.environ, **pulse.env(), QT_QPA_PLATFORM="offscreen")
    env.pop("http_proxy", None)
    recorder = harness.Recorder(pulse.server)
    # Wake the idle monitor: its first block can take a second or two.
    warm = subprocess.Popen(PEERS["gst-play-1.0"](fast.url(1) + "?seconds=2"), env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    recorder.start(timeout=20)
    warm.wait()
    time.sleep(0.5)

    players = ["tunvelo component"] + [p for p in PEERS if shutil.which(PEERS[p]("x")[0])]
    results = {p: {"fast": [], "paced": [], "gaps": [], "switch": [], "rss": [], "cpu": []} for p in players}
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
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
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

    for player in players:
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
    for r in range(args.runs):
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

    widths = [max(len(str(row[i])) for row in [header] + rows) for i in range(len(header))]
    print(f"runs: {args.runs} (fast, switch), {args.paced_runs} (paced); medians; "
          f"peers timed from process start")
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |")

    print()
    for key, label in (("fast", "fast server"), ("paced", "paced server")):
        ours = med("tunvelo component", key)
        best = [(med(p, key), p) for p in peers if med(p, key) is not None]
        if ours is not None and best:
            value, name = min(best)
            print(f"ratio component / fastest peer ({name}), {label}: {ours / value:.2f}")
    cpu_ours, cpu_gst = med("tunvelo component", "cpu"), med("gst-play-1.0", "cpu") if "gst-play-1.0" in players else None
    if cpu_ours is not None and cpu_gst:
        print(f"ratio component / gst-play-1.0, CPU: {cpu_ours / cpu_gst:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
