# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Songs kept once heard, in the real program: a kept song plays with the
server gone; a kept file damaged on disk is fetched again and heard; a song
changed on the server plays in its new version the time after; a full cache
lets the song played longest ago go; a program killed mid-download leaves
nothing that is played."""

import json
import os
import signal
import tempfile
import time
import unittest

from desktop import list_row_point, set_up_streaming, wait_for
from sound import Recorder

SECONDS = 4  # short songs: each is whole in the cache soon after it starts
SONG_PATH = "/Softwares/Tunvelo/live/{}.mp3"


def kept_songs(cache_home):
    """{song number: (record, path of the song file)} of the kept songs."""
    folder = os.path.join(cache_home, "tunvelo")
    kept = {}
    if not os.path.isdir(folder):
        return kept
    for name in os.listdir(folder):
        if not name.endswith(".json"):
            continue
        try:
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                record = json.load(f)
        except (OSError, ValueError):
            continue
        n = int(record["url"].rsplit("/", 1)[1].split(".")[0])
        song = os.path.join(folder, name[:-len(".json")] + ".mp3")
        if os.path.exists(song) and os.path.getsize(song) == record["length"]:
            kept[n] = (record, song)
    return kept


class SongCacheTest(unittest.TestCase):
    def setUp(self):
        set_up_streaming(self, seconds=SECONDS)
        self.cache_home = tempfile.mkdtemp(prefix="cache-", dir=self.desk.tmp)

    def start_program(self, extra_env=None):
        app = self.desk.launch(env=dict(self.env, **(extra_env or {})), cache_home=self.cache_home)
        main = self.desk.wait_window("Tunvelo V2")
        time.sleep(0.3)  # let the window settle before input
        return app, main

    def song_requests(self, n):
        return [r for r in self.server.requests()
                if r["target"].split("?")[0].endswith(SONG_PATH.format(n))]

    def play(self, main, row, seconds=2.0):
        """Double-clicks `row` and returns the song heard in its last second."""
        recorder = Recorder(self.pulse.server).start()
        self.desk.double_click(main, *list_row_point(row))
        time.sleep(seconds)
        recording = recorder.stop()
        return recording.song(start=recording.time_of(len(recording.samples)) - 1.0)

    def play_until_kept(self, main, row):
        self.assertEqual(self.play(main, row), row + 1)
        wait_for(lambda: row + 1 in kept_songs(self.cache_home), 10, f"song {row + 1} kept")

    def test_a_kept_song_plays_with_the_server_stopped(self):
        app, main = self.start_program()
        self.play_until_kept(main, 2)
        self.server.stop()
        self.assertEqual(self.play(main, 2), 3)
        self.assertTrue(app.running())
        self.assertEqual(self.desk.find_windows("tunvelo"), [], "no error box")

    def test_a_damaged_kept_file_is_fetched_again_and_heard(self):
        app, main = self.start_program()
        for damage in ("shorter", "changed"):
            with self.subTest(damage):
                self.play_until_kept(main, 3)
                record, path = kept_songs(self.cache_home)[4]
                before = len(self.song_requests(4))
                time.sleep(0.05)  # a modification time of its own
                if damage == "shorter":
                    os.truncate(path, record["length"] // 2)
                else:
                    # Zeros over a stretch of the song, the length unchanged.
                    with open(path, "r+b") as f:
                        f.seek(record["length"] // 3)
                        f.write(b"\0" * 4096)
                self.assertEqual(self.play(main, 3), 4)
                self.assertEqual(len(self.song_requests(4)), before + 1)
                wait_for(lambda: 4 in kept_songs(self.cache_home), 10, "song 4 kept again")
                with open(kept_songs(self.cache_home)[4][1], "rb") as f:
                    self.assertNotIn(b"\0" * 4096, f.read())
        self.assertTrue(app.running())

    def test_a_song_changed_on_the_server_plays_new_the_time_after(self):
        app, main = self.start_program()
        self.play_until_kept(main, 4)
        first_etag = kept_songs(self.cache_home)[5][0]["etag"]
        self.server.set_version("*/5.mp3", 9)  # song 5 now sounds as song 9
        # This time the kept version plays; the new one arrives meanwhile.
        self.assertEqual(self.play(main, 4), 5)
        wait_for(lambda: kept_songs(self.cache_home)[5][0]["etag"] != first_etag, 10,
                 "the new version kept")
        with urllib_open(self.server.url(5, seconds=SECONDS)) as r, \
                open(kept_songs(self.cache_home)[5][1], "rb") as f:
            self.assertEqual(f.read(), r.read(), "the new version kept whole")
        self.assertTrue(any(r["validator"] == first_etag for r in self.song_requests(5)))
        self.assertEqual(self.play(main, 4), 9)
        # Unchanged since, it is not fetched again: a 304 answers.
        requests = len(self.song_requests(5))
        self.assertEqual(self.play(main, 4), 9)
        wait_for(lambda: len(self.song_requests(5)) == requests + 1, 5, "the revalidation")
        time.sleep(0.5)
        self.assertEqual(len(self.song_requests(5)), requests + 1)
        self.assertTrue(app.running())

    def test_a_full_cache_lets_the_song_played_longest_ago_go(self):
        with urllib_open(self.server.url(1, seconds=SECONDS)) as r:
            song_bytes = len(r.read())
        # Room for two songs, not three.
        app, main = self.start_program({"TUNVELO_CACHE_MAX_BYTES": str(song_bytes * 5 // 2)})
        self.play_until_kept(main, 0)
        self.play_until_kept(main, 1)
        self.play(main, 0)  # song 1 played again: song 2 is now the oldest
        self.play_until_kept(main, 2)
        wait_for(lambda: sorted(kept_songs(self.cache_home)) == [1, 3], 10,
                 "songs 1 and 3 kept, song 2 gone")
        files = os.listdir(os.path.join(self.cache_home, "tunvelo"))
        files.remove("CACHEDIR.TAG")  # the folder's marker
        starts = [n for n in files if n.endswith(".start")]
        # Two songs and their records; and the starts of the three played
        # (a few kilobytes each, outside the cap), song 2's to start at once.
        self.assertEqual(len(files) - len(starts), 4, files)
        self.assertLessEqual(len(starts), 3, files)
        self.assertTrue(app.running())

    def test_killed_mid_download_leaves_nothing_that_plays(self):
        # Paced at the bit rate, the download takes as long as the song.
        self.server.set_route(SONG_PATH.format(6), "paced")
        app, main = self.start_program()
        self.desk.double_click(main, *list_row_point(5))
        folder = os.path.join(self.cache_home, "tunvelo")
        wait_for(lambda: any(n.endswith(".part") and os.path.getsize(os.path.join(folder, n)) > 8000
                             for n in (os.listdir(folder) if os.path.isdir(folder) else [])),
                 10, "a part of song 6 on disk")
        app.proc.send_signal(signal.SIGKILL)
        app.wait_exit()
        parts = lambda: [n for n in os.listdir(folder) if n.endswith(".part")]
        self.assertTrue(parts(), "no part left by the killed program")
        self.assertEqual(kept_songs(self.cache_home), {})
        self.assertFalse([n for n in os.listdir(folder) if n.endswith(".mp3")])

        # The next run removes the part at its start, before anything plays,
        # then fetches the song from the server, whole.
        self.server.reset()
        before = len(self.song_requests(6))
        app, main = self.start_program()
        wait_for(lambda: not parts(), 5, "the part gone, with nothing played")
        self.assertEqual(self.play(main, 5), 6)
        # From its first byte: whole, or (when the pointer rested on the entry
        # before the click, or the killed run kept its start) its start, all
        # of this short song, from the server or from disk; never on from
        # the part.
        wait_for(lambda: 6 in kept_songs(self.cache_home), 30, "song 6 kept")
        asked = [r["range"] for r in self.song_requests(6)[before:]]
        self.assertIn(asked, ([], [None], ["bytes=0-159999"]))
        # Once a song is kept, the part the killed program left is gone.
        self.assertFalse([n for n in os.listdir(folder) if n.endswith(".part")])
        self.assertTrue(app.running())


def urllib_open(url):
    import urllib.request
    return urllib.request.build_opener(urllib.request.ProxyHandler({})).open(url, timeout=10)


if __name__ == "__main__":
    unittest.main()
