# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The selected song's start fetched ahead, in the real program on a slow
mobile link (slowlink.py: 300 ms round trips, 1 Mbit/s): an entry selected
for a moment, then Enter, is heard while the link holds back every answer
(its start is played from what was fetched, without waiting on the network),
while one played at once is not; it plays through whole and is kept. On a
link the system (a stand-in NetworkManager) reports as metered, nothing of
the selected song is fetched before Enter."""

import os
import time
import unittest

from desktop import list_row_point, set_up_mobile_streaming, wait_for
from e2e_songcache import SONG_PATH, kept_songs
from sound import Recorder

SECONDS = 16  # longer than the start fetched ahead
START_BYTES = 160_000  # a song's start fetched ahead: 4 s at 320 kbit/s
HELD_SECONDS = 2.0  # far longer than the program takes to sound what it has


class AheadTest(unittest.TestCase):
    def start(self, metered=False):
        set_up_mobile_streaming(self, SECONDS, metered)
        self.cache_home = os.path.join(self.desk.tmp, "cache")
        env = dict(self.env, QT_LOGGING_RULES="tunvelo.cache.info=true;tunvelo.media.info=true")
        self.app = self.desk.launch(env=env, cache_home=self.cache_home)
        self.main = self.desk.wait_window("Tunvelo V2")
        time.sleep(0.3)
        self.recorder = Recorder(self.pulse.server).start()
        self.addCleanup(self.recorder.stop)

    def requests(self, n):
        return [r for r in self.server.requests()
                if r["target"].split("?")[0].endswith(SONG_PATH.format(n))]

    def heard_after(self, since, timeout=10):
        """Seconds from `since` (monotonic) to the first sound."""
        heard = self.recorder.sound_after(since, timeout)
        if heard is None:
            self.fail(f"no sound within {timeout} s")
        return heard

    def test_a_song_selected_a_moment_starts_sooner_plays_whole_and_is_kept(self):
        self.start()
        self.desk.click(self.main, *list_row_point(0))
        wait_for(lambda: "start fetched ahead" in self.app.log(), 10, "song 1's start fetched")
        self.assertEqual([r["range"] for r in self.requests(1)], [f"bytes=0-{START_BYTES - 1}"])

        # Nothing comes over the link from Enter until the first sound: that
        # sound can only come from the start fetched ahead.
        self.link.hold()
        pressed = time.monotonic()
        self.desk.key("Return")
        ahead = self.heard_after(pressed)
        self.link.release()
        # The whole song, without a gap, while the rest arrives.
        time.sleep(SECONDS + 1.0)
        recording = self.recorder.snapshot()
        began = pressed + ahead
        self.assertEqual(recording.song(start=began + 0.5, end=began + SECONDS - 0.5), 1)
        self.assertEqual(recording.silent_gaps(start=began + 0.2, end=began + SECONDS - 0.3), [])
        wait_for(lambda: 1 in kept_songs(self.cache_home), 10, "song 1 kept")
        self.assertEqual([r["range"] for r in self.requests(1)],
                         [f"bytes=0-{START_BYTES - 1}", f"bytes={START_BYTES}-"])

        # The next entry played at once (a double click, whose first click
        # selects it): nothing was fetched ahead for it, so nothing is heard
        # while the link holds its answers back.
        self.link.hold()
        pressed = time.monotonic()
        self.desk.double_click(self.main, *list_row_point(1))
        self.assertIsNone(self.recorder.sound_after(pressed, HELD_SECONDS))
        released = time.monotonic()
        self.link.release()
        plain = released - pressed + self.heard_after(released)
        time.sleep(1.5)
        self.assertEqual(self.recorder.snapshot().song(start=pressed + plain + 0.3,
                                                       end=pressed + plain + 1.3), 2)
        self.assertEqual([r["range"] for r in self.requests(2)], [None])
        print(f"first sound after Enter, the link held: {ahead * 1000:.0f} ms; "
              f"after a double click, the link held for {HELD_SECONDS:g} s: "
              f"{plain * 1000:.0f} ms")
        self.assertTrue(self.app.running())

    def test_nothing_is_fetched_ahead_on_a_metered_link(self):
        self.start(metered=True)
        self.desk.click(self.main, *list_row_point(2))
        time.sleep(2.0)  # far past the moment an entry must stay selected
        self.assertEqual(self.requests(3), [])
        pressed = time.monotonic()
        self.desk.key("Return")
        self.heard_after(pressed)
        self.assertEqual([r["range"] for r in self.requests(3)], [None])
        self.assertTrue(self.app.running())


if __name__ == "__main__":
    unittest.main()
