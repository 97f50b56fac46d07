# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A song starts and goes on without a break while the sound output is still
starting, on a busy machine, at low and high bit rates: the song whose start
was fetched ahead, the same after a pause, a switch to another song, a song
played again from the file it was kept in, and songs from a server that sends
no faster than they play; and a link slower than the song, which breaks it
ever less often.

Nothing here records the sound: listening to the null sink's monitor changes
when the output starts to take audio, and that is the moment under test. What
the program did is read from its own status lines and log, and what it
fetched from the server's request log. The server is reached over a mobile
link (300 ms round trips, 1 Mbit/s), and the machine is kept busy (a process
spinning on each core) for the whole run, as a parallel build would.
"""

import contextlib
import os
import re
import subprocess
import sys
import time
import unittest

from desktop import Desktop, list_row_point, wait_for
from slowlink import start_in_thread
from sound import PulseAudio
from streamclient import StreamServer
from systembus import SystemBus

START_BYTES = 64 * 1024
SONG_PATH = "/Softwares/Tunvelo/live/{}.mp3"
MPRIS = ["--dest", "org.mpris.MediaPlayer2.tunvelo", "--object-path", "/org/mpris/MediaPlayer2"]
# What the status line may say from a play request on, when nothing is missing.
SMOOTH = {"Connecting…", "Playing"}
# Long enough that the song's rest is fetched after its start at every rate,
# and that the first seconds (when the output starts) are watched whole.
SECONDS_AT = {32: 24, 128: 10, 320: 8}
WATCH_SECONDS = 5.0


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

    def start(self, case, kbps, mode="ok", link="mobile"):
        """The program, the server at `kbps` (answering in `mode`) behind a
        `link` (a slowlink.py profile), and a sound output; each goes when
        `case` (an ExitStack) closes."""
        pulse = PulseAudio().start()
        case.callback(pulse.stop)
        bus = SystemBus().start()
        case.callback(bus.stop)
        self.server = StreamServer("--kbps", str(kbps), "--seconds", str(SECONDS_AT[kbps]),
                                   "--mode", mode).start()
        case.callback(self.server.stop)
        link = start_in_thread(self.server.port, link, max_seconds=300)
        case.callback(link.close)
        self.desk = case.enter_context(Desktop())
        env = dict(pulse.env(), **bus.env(),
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

    def assert_plays_on(self, what, since):
        """From status line `since` on: plays, and says nothing but
        Connecting… and Playing while the output starts and runs."""
        wait_for(lambda: "Playing" in self.statuses()[since:], 15, f"{what}: Playing")
        time.sleep(WATCH_SECONDS)
        said = self.statuses()[since:]
        self.assertTrue(set(said) <= SMOOTH and said[-1] == "Playing",
                        f"{what}: the status line said {said}")
        self.assertNotIn("ran dry", self.app.log(), what)
        self.assertNotIn("reconnecting at", self.app.log(), what)

    def test_a_song_fetched_ahead_starts_without_a_break_at_any_bit_rate(self):
        for kbps in (32, 128, 320):
            with self.subTest(kbps=kbps), contextlib.ExitStack() as case:
                self.start(case, kbps)
                self.select_and_fetch_ahead(1)
                since = len(self.statuses())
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
                since = len(self.statuses())
                self.desk.double_click(self.main, *list_row_point(n - 1))
                self.assert_plays_on(f"song {n}, sent at its bit rate", since)
            self.assertTrue(self.app.running())

    def test_a_link_slower_than_the_song_breaks_it_ever_less_often(self):
        """At 100 kbit/s a 128 kbps song cannot play through: it breaks, and
        each break soon after the last waits for more: 3 breaks in 12 s here,
        where the same short wait each time made 7."""
        with contextlib.ExitStack() as case:
            self.start(case, 128, link="edge")
            since = len(self.statuses())
            self.desk.double_click(self.main, *list_row_point(2))
            wait_for(lambda: "Playing" in self.statuses()[since:], 20, "Playing")
            time.sleep(12)
            breaks = self.app.log().count("the output ran dry")
            said = self.statuses()[since:]
            self.assertGreaterEqual(breaks, 1, said)
            self.assertLessEqual(breaks, 5, said)
            self.assertNotIn("reconnecting at", self.app.log())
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
        since = len(self.statuses())
        self.mpris("Play")
        self.assert_plays_on("resumed", since)

        # Another song, its start fetched ahead, while the first plays.
        self.select_and_fetch_ahead(2)
        since = len(self.statuses())
        self.desk.key("Return")
        self.assert_plays_on("switched", since)
        self.assertEqual(self.ranges(2), [f"bytes=0-{START_BYTES - 1}", f"bytes={START_BYTES}-"])

        # Heard to its end, the song is kept; played again, from its file.
        wait_for(lambda: re.search(r"kept .*/2\.mp3", self.app.log()), 20, "song 2 kept")
        wait_for(lambda: self.statuses()[-1] == "Finished", 10, "song 2 finished")
        since = len(self.statuses())
        self.desk.double_click(self.main, *list_row_point(1))
        self.assert_plays_on("kept", since)
        self.assertTrue(self.app.running())


if __name__ == "__main__":
    unittest.main()
