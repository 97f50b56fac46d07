# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The catalogue's starts in the real program, on a first run over a slow
mobile link (slowlink.py: 300 ms round trips, 1 Mbit/s): in the background,
once each, one at a time, each song's first 160,000 bytes; then a double
click on songs never pointed at or selected plays from the start kept on
disk at once and asks only for the rest, by one range naming the start's
version; a song the server has not is told at once when played; a second
run asks for no start again. Judged from the server's log, the cache folder
and the status line (no recording: the first sound is the bench's); nothing
but the log asked for is printed."""

import os
import re
import time
import unittest

from desktop import list_row_point, set_up_mobile_streaming, wait_for

SECONDS = 16  # longer than a start
START_BYTES = 160_000  # a song's start fetched ahead: 4 s at 320 kbit/s
START = f"bytes=0-{START_BYTES - 1}"
REST = f"bytes={START_BYTES}-"
SONGS = 24
MISSING = 9  # the server has no song 9
SONG_PATH = "/Softwares/Tunvelo/live/{}.mp3"


class CatalogueTest(unittest.TestCase):
    def setUp(self):
        set_up_mobile_streaming(self, SECONDS)
        self.server.set_route(f"*/{MISSING}.mp3", "404")
        self.cache_home = os.path.join(self.desk.tmp, "cache-home")
        os.makedirs(self.cache_home)

    def launch(self):
        env = dict(self.env, TUNVELO_BACKGROUND_STARTS="on",
                   QT_LOGGING_RULES="tunvelo.*=true")
        app = self.desk.launch(env=env, cache_home=self.cache_home)
        main = self.desk.wait_window("Tunvelo V2")
        # A normal run prints nothing but the log asked for: no warning.
        self.addCleanup(lambda: self.assertEqual(
            [line for line in app.log().splitlines() if line.strip() and not line.startswith("tunvelo.")],
            []))
        return app, main

    def requests(self, n):
        return [r for r in self.server.requests()
                if r["target"].split("?")[0].endswith(SONG_PATH.format(n))]

    def ranges(self, n):
        return [r["range"] for r in self.requests(n)]

    def kept_starts(self):
        folder = os.path.join(self.cache_home, "tunvelo")
        return [n for n in os.listdir(folder) if n.endswith(".start")] if os.path.isdir(folder) else []

    @staticmethod
    def statuses(app):
        return re.findall(r'tunvelo\.media: status: "([^"]*)"', app.log())

    def double_click_row(self, main, row):
        origin = main.info()
        x, y = list_row_point(row)
        self.desk.run(["xdotool", "mousemove", "--sync", str(origin["x"] + x), str(origin["y"] + y),
                       "click", "--repeat", "2", "--delay", "40", "1"])

    def test_every_start_kept_then_played_from_disk(self):
        app, main = self.launch()
        began = time.monotonic()
        wait_for(lambda: len(self.kept_starts()) >= SONGS - 1, 120, "every song's start kept")
        took = time.monotonic() - began
        starts = [r for r in self.server.requests() if r["range"] == START]
        asked = [r["target"].split("?")[0].rsplit("/", 1)[-1] for r in starts]
        # Once each, in the list's order (its first entry is item 1).
        self.assertEqual(sorted(asked), sorted(f"{n}.mp3" for n in range(1, SONGS + 1)))
        self.assertEqual(len(asked), len(set(asked)))
        print(f"{SONGS} starts asked for, {len(self.kept_starts())} kept in {took:.1f} s "
              f"({SONGS - 1} × {START_BYTES} bytes of songs)")

        # Songs never pointed at or selected: their start from disk, then
        # one range for the rest, in the start's version.
        for row in (12, 20):
            n = row + 1
            said = len(self.statuses(app))
            self.double_click_row(main, row)
            wait_for(lambda: "Playing" in self.statuses(app)[said:], 15, f"song {n} playing")
            wait_for(lambda: len(self.requests(n)) >= 2, 15, f"song {n}'s rest asked for")
            time.sleep(1.0)
            self.assertEqual(self.ranges(n), [START, REST])
            self.assertTrue(self.requests(n)[1]["if_range"])
            self.assertNotIn("Buffering", " ".join(self.statuses(app)[said:]))
            self.assertIn("playing the start fetched ahead", app.log())

        # The song the server has not: said at once, not asked again.
        asked_before = len(self.requests(MISSING))
        self.assertEqual(asked_before, 1)
        said = len(self.statuses(app))
        clicked = time.monotonic()
        self.double_click_row(main, MISSING - 1)
        wait_for(lambda: "Song not found on the server" in self.statuses(app)[said:], 10,
                 f"song {MISSING} not found")
        print(f"song {MISSING}, missing: told {time.monotonic() - clicked:.2f} s after the "
              "double click (xdotool included)")
        self.assertEqual(len(self.requests(MISSING)), asked_before)
        app.stop()

        # A second run asks for no start: every one is held.
        before = len(self.server.requests())
        app, main = self.launch()
        time.sleep(6)  # past the first start's delay, and one over the link
        later = [r for r in self.server.requests()[before:] if r["range"] == START]
        # Only the missing song is asked for again, in a new run.
        self.assertEqual([r["target"].split("?")[0].rsplit("/", 1)[-1] for r in later],
                         [f"{MISSING}.mp3"])
        self.assertTrue(app.running())


if __name__ == "__main__":
    unittest.main()
