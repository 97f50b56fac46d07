#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Outages side by side: the server gone mid-song, then back on the same port.

For each outage length and each player: the player plays a song from the
local stream server sending at the bit rate (mode paced) for --play-seconds
from its first sound; the server is stopped, stays away for the outage, and
is started again on the same port. Everything plays into a private PulseAudio
null sink, recorded for each run; the figures are read off that recording and
off the server's request log, never off a player's own word.

  back after     the server listening again to the first sound after it
                 ("never": none within --give-up seconds, or the player ended)
  silence        last sound before the return to first sound after it: how
                 much of the outage the player's buffer did not cover
  asked at       where the requests after the return asked to go on, in
                 seconds of the song: the first Range header's byte, less the
                 tag and the encoder's info frame, at 16000 bytes a second
                 (no Range at all: from the top)
  attempts/min   connection attempts to the server's port while it was away,
                 a minute (strace on the player, bench/connects.py)
  requests       requests for the song from the return to the end
  heard before   seconds of sound before the return (silences over 50 ms
                 left out): where the song stood when the sound stopped
  skipped,       from the sound alone: each song is a steady tone
  replayed       --song-seconds long, so a player that goes on to the end
                 was heard for the song's length, less what it skipped, plus
                 what it played twice

The real program (--program) runs under its own Xvfb, reaches the server
through http_proxy under the real host name, and is driven with xdotool (a
double-click on the song's entry), as in bench.py. The peers get the same
song's URL on 127.0.0.1. Medians of --runs runs. Prints a table; never passes
or fails.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "test_support"))
import sound  # noqa: E402
import streamclient  # noqa: E402
import testsongs  # noqa: E402
from connects import ConnectCounter  # noqa: E402
from processes import stop_process  # noqa: E402

BYTES_PER_SECOND = 16000  # the songs' 128 kbps
SONG_PATH = "/Softwares/Tunvelo/live/"
PROGRAM = "tunvelo program"
MIN_GAP_MS = 50  # shorter silences count as sound (a sine's zero crossings)
LOUD = sound.SILENCE_THRESHOLD
END_SILENCE = 2.5  # seconds of silence after the sound came back: the song has ended

# Each peer as a user starts it on a URL, with its defaults; the options rows
# add what each documents for reconnecting (both read through libavformat's
# HTTP protocol, which mpv already sets to reconnect, waiting 7 s at most).
PEERS = {
    "gst-play-1.0": ["gst-play-1.0", "-q"],
    "mpv --no-video": ["mpv", "--no-video", "--really-quiet", "--no-config"],
    "ffplay -nodisp": ["ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet"],
    "mpv, reconnect on network errors": [
        "mpv", "--no-video", "--really-quiet", "--no-config",
        "--stream-lavf-o-append=reconnect_on_network_error=yes"],
    "ffplay -reconnect 1 -reconnect_on_network_error 1": [
        "ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet",
        "-reconnect", "1", "-reconnect_on_network_error", "1"],
}


def audio_start(path):
    """Byte offset of the first MP3 frame that carries sound: after the
    ID3v2 tag and the encoder's info frame (a frame without sound)."""
    with open(path, "rb") as f:
        data = f.read(4096)
    offset = 0
    if data[:3] == b"ID3":
        offset = 10 + ((data[6] & 0x7F) << 21 | (data[7] & 0x7F) << 14 | (data[8] & 0x7F) << 7 | data[9] & 0x7F)
    header = data[offset:offset + 4]
    if len(header) == 4 and header[0] == 0xFF and (b"Info" in data[offset:offset + 64]
                                                    or b"Xing" in data[offset:offset + 64]):
        padding = (header[2] >> 1) & 1
        offset += 144 * 128000 // 44100 + padding
    return offset


class Run:
    """One player through one outage: the server, the recorder, the player."""

    def __init__(self, ctx, player, song, outage):
        self.ctx = ctx
        self.player = player
        self.song = song
        self.outage = outage
        self.log = os.path.join(ctx.tmp, f"requests-{player.split()[0]}-{song}-{outage}.jsonl")
        self.server = None
        self.port = None
        self.proc = None  # a peer's process
        self.app = None  # the program under the Desktop
        self.result = {"player": player, "outage": outage}

    def start_server(self):
        args = ["--mode", "paced", "--seconds", f"{self.ctx.song_seconds:g}"]
        if self.port:
            args += ["--port", str(self.port)]
        self.server = streamclient.StreamServer(*args, log=self.log).start()
        self.port = self.server.port

    def start_player(self):
        if self.player == PROGRAM:
            import desktop
            env = dict(self.ctx.pulse.env(), http_proxy=f"http://127.0.0.1:{self.port}/",
                       no_proxy="", NO_PROXY="")
            self.app = self.ctx.desk.launch(env=env, program=self.ctx.program)
            main = self.ctx.desk.wait_window("Tunvelo V2")
            time.sleep(1.0)  # settled, waiting for a click
            info = main.info()
            x, y = desktop.list_row_point(self.song - 1)
            # No --sync: it waits without end when the pointer is already there.
            self.ctx.desk.run(["xdotool", "mousemove", str(info["x"] + x), str(info["y"] + y)])
            time.sleep(0.05)
            t0 = time.monotonic()
            self.ctx.desk.run(["xdotool", "click", "--repeat", "2", "--delay", "40", "1"])
            return t0
        url = f"http://127.0.0.1:{self.port}{SONG_PATH}{self.song}.mp3"
        t0 = time.monotonic()
        self.proc = subprocess.Popen(PEERS[self.player] + [url], env=self.ctx.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return t0

    def player_ended(self):
        if self.proc is not None:
            return self.proc.poll() is not None
        return not self.app.running()

    def stop_player(self):
        if self.proc is not None:
            stop_process(self.proc)
        elif self.app is not None:
            self.app.stop()

    def requests_after(self, wall):
        wanted = re.compile(rf"{re.escape(SONG_PATH)}{self.song}\.mp3(\?.*)?$")
        with open(self.log, encoding="utf-8") as f:
            records = [json.loads(line) for line in f if line.strip()]
        return [r for r in records if r["time"] >= wall and wanted.search(r["target"])]

    def go(self):
        ctx = self.ctx
        self.start_server()
        recorder = sound.Recorder(ctx.pulse.server).start(timeout=20)
        try:
            return self._go(recorder)
        finally:
            self.stop_player()
            recorder.stop()
            if self.server:
                self.server.stop()

    def _go(self, recorder):
        ctx, res = self.ctx, self.result
        t0 = self.start_player()
        first = poll(recorder, lambda r: first_loud(r, t0), 20, self.player_ended)
        if first is None:
            res["note"] = "no sound at all"
            return res
        # Play, then the outage.
        time.sleep(max(0.0, first + ctx.play_seconds - time.monotonic()))
        gone = time.monotonic()
        self.server.stop()
        pid = self.proc.pid if self.proc is not None else self.app.proc.pid
        counter = (ConnectCounter(pid, self.port, os.path.join(ctx.tmp, "connects.txt")).start()
                   if ConnectCounter.available() else None)
        ended_during = None
        while time.monotonic() < gone + self.outage:
            if ended_during is None and self.player_ended():
                ended_during = time.monotonic() - gone
            time.sleep(0.1)
        attempts = counter.stop() if counter else None
        if attempts is not None:
            res["attempts_per_min"] = attempts * 60.0 / self.outage
        self.start_server()
        back = time.monotonic()
        back_wall = time.time()
        if ended_during is not None:
            res["note"] = f"ended {ended_during:.0f} s into the outage"
        # The sound after the return, if it comes.
        again = poll(recorder, lambda r: first_loud(r, back), ctx.give_up, self.player_ended)
        if again is not None:
            # Let it go on to the song's end: a peer ends by itself, the
            # program falls silent.
            limit = again + ctx.song_seconds + 10
            def finished(r):
                if time.monotonic() < again + END_SILENCE:
                    return None
                tail = r.samples[r.index_at(time.monotonic() - END_SILENCE):]
                return True if tail and max(tail) <= LOUD and -min(tail) <= LOUD else None
            done = poll(recorder, finished, limit - time.monotonic(), self.player_ended, interval=0.5)
            res["to_end"] = bool(done) or self.player_ended()
        end = time.monotonic()
        self.stop_player()
        time.sleep(0.3)
        recording = recorder.snapshot()

        res["heard_before"] = heard(recording, first, back)
        if again is not None:
            res["back"] = again - back
            last = last_sound(recording, back)
            res["silence"] = again - last if last else None
            total = heard(recording, first, end)
            res["total"] = total
            if res.get("to_end"):
                net = total - ctx.song_seconds
                res["net"] = net
        asked = self.requests_after(back_wall - 0.05)
        res["requests"] = [f"{r['method']} {r.get('range') or ''}".strip() for r in asked]
        if asked:
            # Where it went on: the first request with a Range (a GStreamer
            # source opens at byte 0 and seeks at once), else from the top.
            starts = [re.match(r"bytes=(\d+)-", r.get("range") or "") for r in asked]
            m = next((m for m in starts if m), None)
            res["asked"] = (int(m.group(1)) - ctx.audio_start) / BYTES_PER_SECOND if m else 0.0
            res["asked_range"] = bool(m)
        return res


def poll(recorder, probe, timeout, ended=None, interval=0.25):
    """Calls probe(snapshot) until it gives a value, or `timeout` s pass, or
    ended() says the player is gone (one last look then)."""
    deadline = time.monotonic() + max(0.0, timeout)
    while True:
        gone = ended() if ended else False
        value = probe(recorder.snapshot())
        if value is not None or gone or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def heard(recording, start, end):
    """Seconds of sound between two monotonic times, silences over 50 ms left out."""
    i, j = recording.index_at(start), recording.index_at(end)
    silent = recording.silent_samples(i, j, MIN_GAP_MS)
    # Leading silence (before the first sound) is a gap like any other.
    return max(0, (j - i) - silent) / recording.rate


def first_loud(recording, after):
    """Monotonic time of the first non-silent sample after `after`, or None.
    Looks 10 ms at a time (max and min run in C), so a long silence is cheap."""
    samples = recording.samples
    step = recording.rate // 100
    for i in range(recording.index_at(after), len(samples), step):
        block = samples[i:i + step]
        if max(block) > LOUD or -min(block) > LOUD:
            for k in range(i, i + len(block)):
                if abs(samples[k]) > LOUD:
                    return recording.time_of(k)
    return None


def last_sound(recording, before):
    """Monotonic time of the last non-silent sample before `before`, or None."""
    samples = recording.samples
    step = recording.rate // 100
    j = min(recording.index_at(before), len(samples))
    while j > 0:
        i = max(0, j - step)
        block = samples[i:j]
        if max(block) > LOUD or -min(block) > LOUD:
            for k in range(j - 1, i - 1, -1):
                if abs(samples[k]) > LOUD:
                    return recording.time_of(k)
        j = i
    return None


class Context:
    pass


def seconds(value, signed=False):
    if value is None:
        return "n/a"
    return f"{value:+.2f} s" if signed else f"{value:.2f} s"


def median(results, key):
    values = [r[key] for r in results if r.get(key) is not None]
    return statistics.median(values) if values else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", help="the real program, measured under Xvfb")
    parser.add_argument("--outage-seconds", default="5,30,120",
                        help="outage lengths in seconds, comma-separated (default 5,30,120)")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--players", help="only these players, comma-separated names as in the table")
    parser.add_argument("--no-options", action="store_true", help="leave out the peers' reconnect-option rows")
    parser.add_argument("--play-seconds", type=float, default=10.0, help="played before the outage")
    parser.add_argument("--song-seconds", type=float, default=30.0)
    parser.add_argument("--give-up", type=float, default=60.0, help="seconds to wait for sound after the return")
    parser.add_argument("--raw", action="store_true", help="print every run's figures too")
    args = parser.parse_args()

    players = ([PROGRAM] if args.program else []) + [p for p in PEERS if shutil.which(PEERS[p][0])]
    if args.no_options:
        players = [p for p in players if p == PROGRAM or p in list(PEERS)[:3]]
    if args.players:
        chosen = [p.strip() for p in args.players.split(",")]
        players = [p for p in players if p in chosen]
    outages = [float(s) for s in args.outage_seconds.split(",") if s.strip()]

    ctx = Context()
    ctx.program = args.program
    ctx.play_seconds = args.play_seconds
    ctx.song_seconds = args.song_seconds
    ctx.give_up = args.give_up
    ctx.tmp = tempfile.mkdtemp(prefix="tunvelo-outage-")
    songs = list(range(1, len(players) + 1))
    for n in songs:
        testsongs.make_song(n, args.song_seconds)
    ctx.audio_start = audio_start(testsongs.make_song(1, args.song_seconds))
    ctx.pulse = sound.PulseAudio().start()
    ctx.env = dict(os.environ, **ctx.pulse.env())
    ctx.env.pop("http_proxy", None)
    ctx.desk = None
    began = time.monotonic()
    results = []
    try:
        if args.program:
            import desktop
            ctx.desk = desktop.Desktop().__enter__()
        for outage in outages:
            for r in range(args.runs):
                for player, song in zip(players, songs):
                    result = Run(ctx, player, song, outage).go()
                    results.append(result)
                    if args.raw:
                        print(json.dumps({k: round(v, 3) if isinstance(v, float) else v
                                          for k, v in result.items()}), flush=True)
                    time.sleep(0.5)
    finally:
        if ctx.desk:
            ctx.desk.__exit__(None, None, None)
        ctx.pulse.stop()
        shutil.rmtree(ctx.tmp, ignore_errors=True)

    header = ["outage", "player", "back after", "attempts/min", "requests", "silence", "asked at",
              "heard before", "skipped", "replayed"]
    rows = []
    for outage in outages:
        for player in players:
            mine = [r for r in results if r["player"] == player and r["outage"] == outage]
            back = median(mine, "back")
            nets = [r["net"] for r in mine if r.get("net") is not None]
            net = statistics.median(nets) if nets else None
            came_back = [r for r in mine if r.get("back") is not None]
            if back is None:
                notes = sorted({r["note"] for r in mine if r.get("note")})
                back_text = "never" + (f" ({'; '.join(notes)})" if notes else "")
            else:
                back_text = seconds(back)
                if len(came_back) < len(mine):
                    back_text += f" ({len(mine) - len(came_back)} of {len(mine)} never)"
            asked = [r for r in mine if "asked" in r]
            if asked:
                asked_text = seconds(median(asked, "asked"))
                if not any(r["asked_range"] for r in asked):
                    asked_text = "from the top"
            else:
                asked_text = "no request"
            per_min = median(mine, "attempts_per_min")
            asks = [len(r["requests"]) for r in mine if "requests" in r]
            rows.append([f"{outage:g} s", player, back_text,
                         "n/a" if per_min is None else f"{per_min:.0f}",
                         str(statistics.median(asks)) if asks else "n/a",
                         seconds(median(mine, "silence")), asked_text,
                         seconds(median(mine, "heard_before")),
                         seconds(max(0.0, -net)) if net is not None else "n/a",
                         seconds(max(0.0, net)) if net is not None else "n/a"])

    widths = [max(len(str(row[i])) for row in [header] + rows) for i in range(len(header))]
    load = os.getloadavg()
    print(f"runs: {args.runs}; medians; songs of {args.song_seconds:g} s played {args.play_seconds:g} s "
          f"before each outage; {time.monotonic() - began:.0f} s in all; "
          f"load average at the end {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
