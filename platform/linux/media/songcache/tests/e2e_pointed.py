# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The start of the song under a resting pointer, fetched before the click,
in the real program on a slow mobile link (slowlink.py: 300 ms round trips,
1 Mbit/s): the server's log shows the start asked for before the double
click, and the play asks only for the rest, whether the start had arrived
or was still on its way; a pointer passing over entries fetches at most
one start."""

import time
import unittest

from desktop import list_row_point, set_up_mobile_streaming, wait_for
from pointerpass import PointerPass
from processes import run_queue_wait
from sound import Recorder

SECONDS = 16  # longer than the start fetched ahead
START_BYTES = 160_000  # a song's start fetched ahead: 4 s at 320 kbit/s
START = f"bytes=0-{START_BYTES - 1}"
REST = f"bytes={START_BYTES}-"
SONG_PATH = "/Softwares/Tunvelo/live/{}.mp3"
REST_SECONDS = 0.150  # how long the pointer rests on an entry before its start is fetched
PASS_STAY = 0.03  # how long a pass over the list stays on each entry


class PointedTest(unittest.TestCase):
    def setUp(self):
        set_up_mobile_streaming(self, SECONDS)
        env = dict(self.env, QT_LOGGING_RULES="tunvelo.cache.info=true;tunvelo.media.info=true")
        self.app = self.desk.launch(env=env)
        self.main = self.desk.wait_window("Tunvelo V2")
        self.origin = self.main.info()
        self.recorder = Recorder(self.pulse.server).start()
        self.addCleanup(self.recorder.stop)

    def point(self, row=None, x=None, y=None):
        """The pointer onto list row `row` (or the window's point x, y)."""
        if row is not None:
            x, y = list_row_point(row)
        # No --sync: it waits without end when the pointer is there already.
        self.desk.run(["xdotool", "mousemove", str(self.origin["x"] + x),
                       str(self.origin["y"] + y)])

    def double_click(self):
        """A double click where the pointer is; its wall-clock time."""
        clicked = time.time()
        self.desk.run(["xdotool", "click", "--repeat", "2", "--delay", "40", "1"])
        return clicked

    def requests(self, n):
        return [r for r in self.server.requests()
                if r["target"].split("?")[0].endswith(SONG_PATH.format(n))]

    def ranges(self, n):
        return [r["range"] for r in self.requests(n)]

    def heard(self, since):
        heard = self.recorder.sound_after(since, 15)
        if heard is None:
            self.fail("no sound within 15 s")
        return heard

    def test_rested_pointer_fetches_the_start_the_double_click_plays(self):
        # Rested long enough for the whole start to arrive.
        self.point(row=3)
        wait_for(lambda: "start fetched ahead" in self.app.log(), 15, "song 4's start fetched")
        self.assertEqual(self.ranges(4), [START])
        pressed = time.monotonic()
        clicked = self.double_click()
        ahead = self.heard(pressed)
        self.assertLess(self.requests(4)[0]["time"], clicked)
        wait_for(lambda: len(self.requests(4)) >= 2, 15, "song 4's rest asked for")
        time.sleep(1.5)
        self.assertEqual(self.recorder.snapshot().song(start=pressed + ahead + 0.3,
                                                       end=pressed + ahead + 1.3), 4)
        self.assertEqual(self.ranges(4), [START, REST])

        # Rested a moment only: the start is still on its way at the click,
        # and the play reads on from its request instead of asking again.
        self.point(row=6)
        time.sleep(0.3)
        wait_for(lambda: self.requests(7), 5, "song 7's start asked for")
        pressed = time.monotonic()
        clicked = self.double_click()
        self.heard(pressed)
        self.assertLess(self.requests(7)[0]["time"], clicked)
        wait_for(lambda: len(self.requests(7)) >= 2, 15, "song 7's rest asked for")
        time.sleep(1.0)
        self.assertEqual(self.ranges(7), [START, REST])
        print(f"first sound after the double click, the start fetched whole: "
              f"{ahead * 1000:.0f} ms")
        self.assertTrue(self.app.running())

    def test_the_playing_song_fills_its_queue_first(self):
        self.point(row=0)
        self.double_click()
        self.point(row=5)
        wait_for(lambda: self.requests(6), 15, "song 6's start asked for")
        log = self.app.log()
        filled = log.find("the playing song's queue is full, or it ended")
        self.assertGreater(log.find("the playing song reads at the link's full speed"), -1)
        self.assertGreater(filled, -1)
        self.assertGreater(log.find("fetching the start of"), filled)
        self.assertEqual(self.ranges(6), [START])
        self.assertTrue(self.app.running())

    def pass_over(self, rows, end):
        """The pointer over list rows `rows`, PASS_STAY seconds on each, then
        to the window's point `end`; the entries (song numbers) it may have
        rested on. A stay is measured here, and the program's threads may
        have waited for a processor besides (a busy machine): an entry whose
        stay, with that wait, reached the rest time may have had a rest."""
        points = [list_row_point(row) for row in rows] + [end]
        points = [(self.origin["x"] + x, self.origin["y"] + y) for x, y in points]
        waited = run_queue_wait(self.app.proc.pid)
        stays = self.pointer.over(points, PASS_STAY)
        time.sleep(0.5)  # the program has had the moves
        waited = run_queue_wait(self.app.proc.pid) - waited
        print(f"pass over rows {rows[0]}-{rows[-1]}: longest stay {max(stays) * 1000:.0f} ms, "
              f"the program's threads waited {waited * 1000:.0f} ms for a processor")
        return {row + 1 for row, stay in zip(rows, stays) if stay + waited >= REST_SECONDS * 0.95}

    def test_a_pass_over_the_list_fetches_at_most_one_start(self):
        self.pointer = PointerPass(self.desk.display)
        self.addCleanup(self.pointer.close)
        # Across eight entries, 30 ms on each (240 ms in all, longer than
        # the rest time), then off the list: nothing, unless the machine
        # held the pointer or the program long enough on an entry.
        rested = self.pass_over(range(10, 18), (300, 100))
        time.sleep(1.5)
        fetched = {n: self.ranges(n) for n in range(11, 19) if self.ranges(n)}
        self.assertLessEqual(set(fetched), rested)
        # The same pass ending on an entry: that one's start only.
        rested = self.pass_over(range(10, 17), list_row_point(17))
        wait_for(lambda: self.requests(18), 5, "song 18's start asked for")
        time.sleep(1.0)
        # Once: in this pass, or in the first if it rested there.
        self.assertEqual(self.ranges(18), [START])
        passed = {n for n in range(11, 18) if len(self.ranges(n)) > len(fetched.get(n, []))}
        self.assertLessEqual(passed, rested)
        self.assertTrue(self.app.running())


if __name__ == "__main__":
    unittest.main()
