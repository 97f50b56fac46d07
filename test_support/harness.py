#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Test harness on the command line, for tests that are no Python: private audio
and the local stream server around a command, and what the null sink plays.
Python tests import the pieces directly: sound.py (PulseAudio, Recorder,
Recording, the songs' tones), streamclient.py (StreamServer) and processes.py.

Python 3.11 standard library only.

Command line
    harness.py with-env [--pulse] [--server ARG...] [--proxy] -- CMD...
        Starts what is asked, runs CMD with these variables, then stops all:
          --pulse:  PULSE_SERVER, TUNVELO_TEST_PULSE_SERVER
          --server: TUNVELO_TEST_SERVER_URL (http://127.0.0.1:PORT),
                    TUNVELO_TEST_SERVER_PORT, TUNVELO_TEST_SERVER_LOG (JSON lines)
          --proxy:  http_proxy=http://127.0.0.1:PORT/ (needs --server)
          always:   TUNVELO_HARNESS (the path of this file)
        The exit code is CMD's. "--server" takes the server's own options as
        one argument, e.g. --server "--seconds 6".
    harness.py listen --seconds S
        Records S seconds from PULSE_SERVER's null sink and prints JSON:
        {"frequency", "song", "first_sound" (s from start or null), "rms",
         "gaps_ms" (silent gaps over 50 ms after the first sound),
         "began", "ended" (time.monotonic(), i.e. CLOCK_MONOTONIC, seconds),
         "silences" ([start, ms] of every silence over 50 ms, the one at the
         end included, start in the same clock)}.
    harness.py listen --seconds S --steps
        As listen, for a "steps" song (testsongs.py), with "marks" (how many
        steps were heard), "first_mark" ([time, the song's second]) and
        "skips" ([time, seconds] of song time skipped (+) or heard twice (-)
        between two steps, silences aside).
    harness.py make-songs N [N...] [--seconds S]
        Makes songs in the cache ahead of time.
"""

import argparse
import json
import os
import shlex
import signal
import subprocess
import sys
import time

from sound import PulseAudio, Recorder
from streamclient import HERE, StreamServer


def _with_env(args):
    pulse = server = None
    env = dict(os.environ, TUNVELO_HARNESS=os.path.abspath(__file__))
    try:
        if args.pulse:
            pulse = PulseAudio().start()
            env.update(pulse.env())
        if args.server is not None:
            server = StreamServer(*shlex.split(args.server)).start()
            env.update(TUNVELO_TEST_SERVER_URL=server.base_url,
                       TUNVELO_TEST_SERVER_PORT=str(server.port),
                       TUNVELO_TEST_SERVER_LOG=server.log)
            if args.proxy:
                env["http_proxy"] = server.base_url + "/"
        cmd = args.cmd[1:] if args.cmd and args.cmd[0] == "--" else args.cmd
        if not cmd:
            print("with-env: no command given", file=sys.stderr)
            return 2
        child = subprocess.Popen(cmd, env=env)
        try:
            return child.wait()
        except KeyboardInterrupt:
            child.send_signal(signal.SIGINT)
            return child.wait()
    finally:
        if server:
            server.stop()
        if pulse:
            pulse.stop()


def _listen(args):
    rec = Recorder().start()
    began = Recorder.now()
    time.sleep(args.seconds)
    recording = rec.stop()
    first = recording.first_sound(after=began)
    result = {
        "frequency": recording.dominant_frequency(first, None) if first else None,
        "song": recording.song(first, None) if first else None,
        "first_sound": (first - began) if first else None,
        "rms": recording.rms(began, None),
        "gaps_ms": [round(ms) for _, ms in recording.silent_gaps(first, None)] if first else [],
        "began": began,
        "ended": recording.time_of(len(recording.samples) - 1) if recording.samples else began,
        "silences": [[t, round(ms)] for t, ms in recording.silent_gaps(began, None, trailing=True)],
    }
    if args.steps:
        marks = recording.step_marks(began, None)
        result["marks"] = len(marks)
        result["first_mark"] = [recording.time_of(marks[0][0]), marks[0][1]] if marks else None
        result["skips"] = [[t, round(s, 3)] for t, s in recording.skips(began, None)]
    print(json.dumps(result))
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    w = sub.add_parser("with-env", help="run a command with private audio and a stream server")
    w.add_argument("--pulse", action="store_true")
    w.add_argument("--server", nargs="?", const="", default=None)
    w.add_argument("--proxy", action="store_true")
    w.add_argument("cmd", nargs=argparse.REMAINDER)
    listen = sub.add_parser("listen", help="record the null sink and tell what plays")
    listen.add_argument("--seconds", type=float, default=3.0)
    listen.add_argument("--steps", action="store_true", help="where in a \"steps\" song it plays")
    make = sub.add_parser("make-songs", help="make songs in the cache")
    make.add_argument("numbers", type=int, nargs="+")
    make.add_argument("--seconds", type=float, default=None)
    args = parser.parse_args(argv)
    if args.command == "with-env":
        return _with_env(args)
    if args.command == "listen":
        return _listen(args)
    if args.command == "make-songs":
        sys.path.insert(0, HERE)
        import testsongs
        for n in args.numbers:
            print(testsongs.make_song(n, args.seconds or testsongs.DEFAULT_SECONDS))
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main())
