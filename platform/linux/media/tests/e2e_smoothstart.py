# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A song starts and goes on without a break while the sound output is still
starting, on a busy machine, at low and high bit rates: the song whose start
was fetched ahead, the same after a pause, a switch to another song, a song
played again from the file it was kept in, songs from a server that sends
no faster than they play, and songs from servers that send a little faster
in bursts of a second's worth (nginx with a rate limit, the test server's
bursty mode); and a link slower than the song, which breaks it ever less
often.

Nothing here records the sound: listening to the null sink's monitor changes
when the output starts to take audio, and that is the moment under test. A
break is judged from outside the program: the sound server's own account of
the stream (PulseAudio logs each underrun of a playing stream) and the
status line. What the program fetched is read from the server's request
log. The server is reached over a mobile link (300 ms round trips, 1 Mbit/s)
unless said, and the machine is kept busy (a process spinning on each core)
for the whole run, as a parallel build would.
"""

import contextlib
import os
import re
import subprocess
import sys
import time
import unittest

from desktop import Desktop, list_row_point, wait_for
from nginxserver import SONG_PATH as NGINX_SONG_PATH
from nginxserver import NginxServer
from slowlink import start_in_thread
from sound import PulseAudio
from streamclient import StreamServer
from systembus import SystemBus

START_BYTES = 160_000  # a song's start fetched ahead: 4 s at 320 kbit/s
SONG_PATH = "/Softwares/Tunvelo/live/{}.mp3"
MPRIS = ["--dest", "org.mpris.MediaPlayer2.tunvelo", "--object-path", "/org/mpris/MediaPlayer2"]
# What the status line may say from a play request on, when nothing is missing.
SMOOTH = {"Connecting…", "Playing"}
# Long enough that the song's rest is fetched after its start at every rate,
# and that the first seconds (when the output starts) are watched whole.
SECONDS_AT = {32: 60, 128: 20, 320: 8}
WATCH_SECONDS = 5.0
# Servers that send in bursts send this many times the bit rate; a song from
# them is watched this long after Playing, most of it.
BURST_PACE = 1.25
BURST_WATCH_SECONDS = 7.0


class BusyMachine:
    """A process spinning on each core, at the program's own priority."""

    def __init__(self, cores=os.cpu_count() or 2):
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                      for _ in range(cores)]

    def stop(self):
        for p in self.procs:
            p.kill()
            p.wait()


class SmoothStartTest(unittest.TestCase):
    def setUp(self):
        busy = BusyMachine()
        self.addCleanup(busy.stop)

    def start(self, case, kbps, mode="ok", link="mobile", pace=1.0, nginx=None):
        """The program, the server at `kbps` (answering in `mode`, paced
        ones at `pace` times the bit rate) behind a `link` (a slowlink.py
        profile), or `nginx` (a NginxServer) instead, and a sound output;
        each goes when `case` (an ExitStack) closes."""
        self.pulse = PulseAudio(debug_log=True).start()
        case.callback(self.pulse.stop)
        bus = SystemBus().start()
        case.callback(bus.stop)
        if nginx:
            self.server = case.enter_context(nginx)
        else:
            self.server = StreamServer("--kbps", str(kbps), "--seconds", str(SECONDS_AT[kbps]),
                                       "--mode", mode, "--pace", str(pace)).start()
            case.callback(self.server.stop)
        link = start_in_thread(self.server.port, link, max_seconds=300)
        case.callback(link.close)
        self.desk = case.enter_context(Desktop())
        env = dict(self.pulse.env(), **bus.env(),
                   http_proxy=f"http://127.0.0.1:{link.port}/", no_proxy="", NO_PROXY="",
                   QT_LOGGING_RULES="tunvelo.*=true")
        self.app = self.desk.launch(env=env)
        case.callback(self.show_log, self.app)
        self.main = self.desk.wait_window("Tunvelo V2")
        self.fetched = 0

    @staticmethod
    def show_log(app):
        lines = [line for line in app.log().splitlines()
                 if "tunvelo." in line and "buffering " not in line]
        print("\n".join(line[:200] for line in lines[-40:]), file=sys.stderr)

    def ranges(self, n):
        return [r["range"] for r in self.server.requests()
                if r["target"].split("?")[0].endswith(SONG_PATH.format(n))]

    def statuses(self):
        return re.findall(r'tunvelo\.media: status: "([^"]*)"', self.app.log())

    def mpris(self, method):
        self.desk.run(["gdbus", "call", "--session", *MPRIS, "--method",
                       f"org.mpris.MediaPlayer2.Player.{method}"])

    def select_and_fetch_ahead(self, n):
        """Selects entry n and waits until its start has been fetched."""
        self.desk.click(self.main, *list_row_point(n - 1))
        wait_for(lambda: self.app.log().count("start fetched ahead:") >= self.fetched + 1, 15,
                 f"song {n}'s start fetched ahead")
        self.fetched += 1
        self.assertEqual(self.ranges(n), [f"bytes=0-{START_BYTES - 1}"])

    def mark(self):
        """Where the status line and the sound server's underruns stand now."""
        return len(self.statuses()), self.pulse.underruns()

    def assert_plays_on(self, what, since, watch=WATCH_SECONDS):
        """From `since` (a mark()) on: plays, says nothing but Connecting…
        and Playing while the output starts and runs, and the sound server
        saw no underrun of its stream."""
        wait_for(lambda: "Playing" in self.statuses()[since[0]:], 15, f"{what}: Playing")
        time.sleep(watch)
        said = self.statuses()[since[0]:]
        self.assertTrue(set(said) <= SMOOTH and said[-1] == "Playing",
                        f"{what}: the status line said {said}")
        self.assertEqual(self.pulse.underruns() - since[1], 0,
                         f"{what}: underruns of the stream (the status line said {said})")

    def test_a_song_fetched_ahead_starts_without_a_break_at_any_bit_rate(self):
        for kbps in (32, 128, 320):
            with self.subTest(kbps=kbps), contextlib.ExitStack() as case:
                self.start(case, kbps)
                self.select_and_fetch_ahead(1)
                since = self.mark()
                self.desk.key("Return")
                self.assertIn("playing the start fetched ahead",
                              wait_for(lambda: "fetched ahead," in self.app.log() and
                                       self.app.log(), 10, "the start played"))
                self.assert_plays_on(f"{kbps} kbps, fetched ahead", since)
                # Its bytes were fetched once: the start, then the rest.
                self.assertEqual(self.ranges(1), [f"bytes=0-{START_BYTES - 1}",
                                                  f"bytes={START_BYTES}-"])
                self.assertTrue(self.app.running())

    def test_songs_sent_at_their_bit_rate_start_without_a_break(self):
        """Nothing fetched ahead and a server that sends no faster than the
        song plays: nothing waits in front of the output while it starts, yet
        audio arrives as fast as it plays, so it is not run dry."""
        with contextlib.ExitStack() as case:
            self.start(case, 128, mode="paced")
            for n in (3, 4, 5):
                since = self.mark()
                self.desk.double_click(self.main, *list_row_point(n - 1))
                self.assert_plays_on(f"song {n}, sent at its bit rate", since)
            self.assertTrue(self.app.running())

    def test_songs_sent_in_bursts_start_without_a_break(self):
        """A second's worth at once, at 1.25 times the bit rate: from nginx
        with `limit_rate`, each song its own rate, and from the test
        server's bursty mode, at 32, 128 and 320 kbps. The output starts
        with a second in hand, and nothing runs dry."""
        songs = {3: 32, 4: 128, 5: 320}
        nginx = NginxServer({n: (kbps, SECONDS_AT[kbps]) for n, kbps in songs.items()},
                            rate_factor=BURST_PACE)
        runs = [("nginx", None, nginx)] + [("bursty", kbps, None) for kbps in songs.values()]
        for server, kbps, fixture in runs:
            with self.subTest(server=server, kbps=kbps), contextlib.ExitStack() as case:
                self.start(case, kbps or 128, mode="bursty", link="lan", pace=BURST_PACE,
                           nginx=fixture)
                for n, song_kbps in songs.items():
                    if kbps not in (None, song_kbps):
                        continue
                    what = f"song {n} at {song_kbps} kbps from {server}"
                    since = self.mark()
                    self.desk.double_click(self.main, *list_row_point(n - 1))
                    self.assert_plays_on(what, since, watch=BURST_WATCH_SECONDS)
                if fixture:  # each song asked for once, whole
                    asked = [(r["request"].split()[1], r["range"]) for r in nginx.requests()]
                    self.assertEqual(asked, [(f"http://www.tunvelo.example"
                                              f"{NGINX_SONG_PATH.format(n)}", "")
                                             for n in songs], asked)
                    self.assertEqual(nginx.errors(), "")
                self.assertTrue(self.app.running())

    def test_a_link_slower_than_the_song_breaks_it_ever_less_often(self):
        """At 100 kbit/s a 128 kbps song cannot play through: it breaks, and
        each break soon after the last waits for more: 3 breaks in 12 s here,
        where the same short wait each time made 7."""
        with contextlib.ExitStack() as case:
            self.start(case, 128, link="edge")
            since = self.mark()
            self.desk.double_click(self.main, *list_row_point(2))
            wait_for(lambda: "Playing" in self.statuses()[since[0]:], 20, "Playing")
            time.sleep(12)
            said = self.statuses()[since[0]:]
            # Each break: the status line goes from Playing to Buffering.
            breaks = sum(a == "Playing" and b.startswith("Buffering")
                         for a, b in zip(said, said[1:]))
            self.assertGreaterEqual(breaks, 1, said)
            self.assertLessEqual(breaks, 5, said)
            self.assertGreaterEqual(self.pulse.underruns() - since[1], 1, said)
            self.assertFalse([s for s in said if s.startswith("Reconnecting")], said)
            self.assertTrue(self.app.running())

    def test_a_pause_and_a_switch_go_on_without_a_break(self):
        case = contextlib.ExitStack()
        self.addCleanup(case.close)
        self.start(case, 128)
        self.select_and_fetch_ahead(1)
        self.desk.key("Return")
        wait_for(lambda: "Playing" in self.statuses(), 15, "song 1 playing")
        time.sleep(1.5)

        # Paused, then resumed: the output starts again.
        self.mpris("Pause")
        wait_for(lambda: self.statuses()[-1] == "Paused", 10, "Paused")
        time.sleep(1.0)
        since = self.mark()
        self.mpris("Play")
        self.assert_plays_on("resumed", since)

        # Another song, its start fetched ahead, while the first plays.
        self.select_and_fetch_ahead(2)
        since = self.mark()
        self.desk.key("Return")
        self.assert_plays_on("switched", since)
        self.assertEqual(self.ranges(2), [f"bytes=0-{START_BYTES - 1}", f"bytes={START_BYTES}-"])

        # Heard to its end, the song is kept; played again, from its file.
        wait_for(lambda: re.search(r"kept .*/2\.mp3", self.app.log()), 20, "song 2 kept")
        wait_for(lambda: self.statuses()[-1] == "Finished", SECONDS_AT[128] + 10, "song 2 finished")
        since = self.mark()
        self.desk.double_click(self.main, *list_row_point(1))
        self.assert_plays_on("kept", since)
        self.assertTrue(self.app.running())


if __name__ == "__main__":
    unittest.main()
