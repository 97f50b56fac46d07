# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The real program and the files around its song cache: a cache folder that
is a link to the user's own files (another program's cache among them), or
an XDG_CACHE_HOME shared with them, is left exactly as it was while songs
play to their end; a song sent without end never grows its part past the
cap; a song spliced from two answers without a validator is never kept; an
answer that is no song (a page, a compressed body) is never kept; the cache
folder removed while the program runs is made again for the next song; a
Content-Length larger than the song still plays the song, is kept at its
real length and plays from there. (Parts a killed program left:
e2e_songcache.py.)"""

import os
import re
import shutil
import sys
import tempfile
import time
import unittest
import urllib.request

from desktop import list_row_point, set_up_streaming, wait_for
from e2e_songcache import SONG_PATH, kept_songs
from sound import Recorder

SECONDS = 4
USER_FILES = {
    "my-own-song.mp3": b"ID3\x04\x00\x00\x00\x00\x00\x00 the user's own song",
    "playlist.json": b'{"songs": [1, 2, 3]}',
    "thesis.part": b"chapter one",
    "notes.txt": b"remember the milk",
}
# Another program's cache, as the user had it: its CACHEDIR.TAG, and the
# user's own recordings, records and a download, named with 40 hex digits.
OTHER_TOOLS_CACHE = {
    "CACHEDIR.TAG": b"Signature: 8a477f597d28d172789f06886806bc55\n"
                    b"# This file is a cache directory tag created by fotosync.\n"
                    b"# For information about cache directory tags, see:\n"
                    b"#\thttp://www.brynosaurus.com/cachedir/\n",
    "3f786850e387550fdab836ed7e6dc881de23001b.mp3": b"ID3\x04\x00\x00\x00\x00\x00\x00 a recording",
    "3f786850e387550fdab836ed7e6dc881de23001b.json": b'{"title": "my recording"}',
    "89e6c98d92887913cadf06b2adb97f26cde4849b.mp3": b"ID3\x04\x00\x00\x00\x00\x00\x00 another",
    "2b66fd261ee5c6cfc8de7fa466bab600bcfe4f69.4711.1.part": b"half of a download",
}


def write_files(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, content in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)


def snapshot(folder, skip=()):
    """{name: content, or where a link points} of `folder`'s entries."""
    state = {}
    for name in sorted(os.listdir(folder)):
        if name in skip:
            continue
        path = os.path.join(folder, name)
        if os.path.islink(path):
            state[name] = ("link", os.readlink(path))
        elif os.path.isdir(path):
            state[name] = ("folder", snapshot(path))
        else:
            with open(path, "rb") as f:
                state[name] = f.read()
    return state


class CacheSafetyTest(unittest.TestCase):
    def setUp(self):
        set_up_streaming(self, seconds=SECONDS)
        self.cache_home = tempfile.mkdtemp(prefix="cache-", dir=self.desk.tmp)
        self.folder = os.path.join(self.cache_home, "tunvelo")

    def start_program(self, extra_env=None):
        env = dict(self.env, QT_LOGGING_RULES="tunvelo.media.debug=true;tunvelo.cache.info=true",
                   **(extra_env or {}))
        app = self.desk.launch(env=env, cache_home=self.cache_home)
        self.addCleanup(self.show_log, app)
        main = self.desk.wait_window("Tunvelo V2")
        time.sleep(0.3)  # let the window settle before input
        return app, main

    def play(self, main, row, seconds=2.0):
        """Double-clicks `row` and returns the song heard in its last second."""
        recorder = Recorder(self.pulse.server).start()
        self.desk.double_click(main, *list_row_point(row))
        time.sleep(seconds)
        recording = recorder.stop()
        return recording.song(start=recording.time_of(len(recording.samples)) - 1.0)

    def show_log(self, app):
        # For a failure's reader: what the engine and the cache said.
        if not self._outcome.success:
            lines = [line for line in app.log().splitlines() if "tunvelo." in line]
            print("\n".join(line[:200] for line in lines[-40:]), file=sys.stderr)

    @staticmethod
    def statuses(app):
        return re.findall(r'tunvelo\.media: status: "([^"]*)"', app.log())

    def song_requests(self, n):
        return [r for r in self.server.requests()
                if r["target"].split("?")[0].endswith(SONG_PATH.format(n))]

    def check_linked_folder_left_alone(self, files):
        """The cache folder a link to a folder of the user's holding `files`:
        songs play from the network, and every file stays byte for byte."""
        music = tempfile.mkdtemp(prefix="music-", dir=self.desk.tmp)
        write_files(music, files)
        os.symlink(music, self.folder)
        before = snapshot(music)
        app, main = self.start_program()
        for row in (1, 2):
            self.assertEqual(self.play(main, row), row + 1)
            time.sleep(SECONDS)  # to the song's end, when a song is kept
            self.assertTrue(self.song_requests(row + 1), "played from the network")
        self.assertEqual(snapshot(music), before)
        self.assertTrue(os.path.islink(self.folder))
        self.assertIn("not keeping songs in", app.log())
        self.assertTrue(app.running())

    def test_a_linked_cache_folder_of_the_users_files_is_left_alone(self):
        self.check_linked_folder_left_alone(USER_FILES)

    def test_a_linked_folder_another_program_marked_is_left_alone(self):
        # Its tag is not the program's, its files only look like it.
        self.check_linked_folder_left_alone(OTHER_TOOLS_CACHE)

    def test_a_shared_cache_home_gets_a_folder_of_its_own(self):
        write_files(self.cache_home, USER_FILES)
        before = snapshot(self.cache_home)
        with urllib.request.build_opener(urllib.request.ProxyHandler({})).open(
                self.server.url(1, seconds=SECONDS), timeout=10) as r:
            song_bytes = len(r.read())
        # Room for one song: each new one evicts the one before.
        app, main = self.start_program({"TUNVELO_CACHE_MAX_BYTES": str(song_bytes * 3 // 2)})
        for row in (0, 1, 2):
            self.assertEqual(self.play(main, row), row + 1)
            wait_for(lambda: list(kept_songs(self.cache_home)) == [row + 1], 10,
                     f"song {row + 1} kept alone")
        # Beside the libraries' own caches (GStreamer's registry), the user's
        # files stay as they were, and nothing of the program's is there.
        after = snapshot(self.cache_home)
        self.assertEqual({n: after.get(n) for n in before}, before)
        self.assertEqual([n for n, v in after.items() if n not in before and
                          not isinstance(v, tuple)], [])
        self.assertEqual(os.stat(self.folder).st_mode & 0o077, 0, "a private folder")
        self.assertIn("CACHEDIR.TAG", os.listdir(self.folder))
        self.assertTrue(app.running())

    def test_an_endless_song_never_grows_its_part_past_the_cap(self):
        cap = 200000
        self.server.set_route(SONG_PATH.format(5), "endless")
        app, main = self.start_program({"TUNVELO_CACHE_MAX_BYTES": str(cap)})
        recorder = Recorder(self.pulse.server).start()
        self.desk.double_click(main, *list_row_point(4))
        largest = 0
        deadline = time.monotonic() + 15  # 240 KB heard at the bit rate, more fetched
        while time.monotonic() < deadline:
            if os.path.isdir(self.folder):
                for name in os.listdir(self.folder):
                    try:
                        largest = max(largest, os.path.getsize(os.path.join(self.folder, name)))
                    except FileNotFoundError:
                        pass
            time.sleep(0.05)
        recording = recorder.stop()
        self.assertEqual(recording.song(start=recording.time_of(len(recording.samples)) - 1.0), 5)
        self.assertLessEqual(largest, cap)
        self.assertGreater(largest, cap // 2, "the song was being written")
        self.assertIn("larger than the cache", app.log())
        self.assertEqual(kept_songs(self.cache_home), {})
        self.assertTrue(app.running())

    def test_a_song_spliced_from_two_answers_is_never_kept(self):
        # Cut at 40 %, resumed by range with song 8's bytes, no validators.
        self.server.set_route(SONG_PATH.format(7), "splice")
        app, main = self.start_program()
        self.play(main, 6)
        time.sleep(SECONDS)
        wait_for(lambda: any(r["range"] for r in self.server.requests()
                             if r["target"].endswith(SONG_PATH.format(7))), 5, "the resume")
        time.sleep(1)
        self.assertNotIn(7, kept_songs(self.cache_home))
        # Sent whole in one answer, it is kept, and plays as itself from disk.
        self.server.set_route(SONG_PATH.format(7), "ok")
        self.assertEqual(self.play(main, 6), 7)
        wait_for(lambda: 7 in kept_songs(self.cache_home), 10, "song 7 kept")
        self.server.stop()
        self.assertEqual(self.play(main, 6), 7)
        self.assertTrue(app.running())

    def test_answers_that_are_no_song_are_never_kept(self):
        # A page served with 200, and the song gzip-compressed though the
        # program asked for it as it is: "Not an MP3 stream", and nothing of
        # them on disk, not even a part.
        app, main = self.start_program()
        for row, mode in ((2, "html"), (3, "gzip")):
            self.server.set_route(SONG_PATH.format(row + 1), mode)
            self.desk.double_click(main, *list_row_point(row))
            wait_for(lambda: self.statuses(app).count("Not an MP3 stream") == row - 1, 10,
                     f"the {mode} answer refused")
            time.sleep(0.5)
            self.assertEqual([n for n in os.listdir(self.folder) if n != "CACHEDIR.TAG"]
                             if os.path.isdir(self.folder) else [], [], mode)
        # Served as songs again, they play and are kept, each from one download.
        for row in (2, 3):
            self.server.set_route(SONG_PATH.format(row + 1), "ok")
            served = len(self.song_requests(row + 1))
            self.assertEqual(self.play(main, row), row + 1)
            wait_for(lambda: row + 1 in kept_songs(self.cache_home), 10, f"song {row + 1} kept")
            from_the_start = [r for r in self.song_requests(row + 1)[served:]
                              if not r["range"] or r["range"].startswith("bytes=0-")]
            self.assertEqual(len(from_the_start), 1, "one download")
        self.assertTrue(app.running())

    def test_a_cache_folder_removed_while_running_is_made_again(self):
        app, main = self.start_program()
        self.assertEqual(self.play(main, 0), 1)
        wait_for(lambda: 1 in kept_songs(self.cache_home), 10, "song 1 kept")
        shutil.rmtree(self.folder)
        self.assertEqual(self.play(main, 1), 2)
        wait_for(lambda: 2 in kept_songs(self.cache_home), 10, "song 2 kept in a new folder")
        self.assertEqual(os.stat(self.folder).st_mode & 0o777, 0o700)
        with open(os.path.join(self.folder, "CACHEDIR.TAG"), "rb") as f:
            self.assertIn(b"\n# This folder holds the songs Tunvelo keeps once heard.\n", f.read())
        self.assertIn("was removed: made again", app.log())
        self.assertTrue(app.running())

    def test_a_content_length_larger_than_the_song_plays_what_arrived(self):
        # Every byte arrives, the resume from the end is answered 416 with the
        # song's real length: the song is kept at that length and plays from it.
        self.server.set_route(SONG_PATH.format(9), "long-length")
        app, main = self.start_program()
        self.assertEqual(self.play(main, 8, seconds=3.0), 9)
        time.sleep(SECONDS)
        self.assertNotIn("Server error", self.statuses(app))
        # Kept at the song's real length, byte for byte...
        wait_for(lambda: 9 in kept_songs(self.cache_home), 10, "song 9 kept")
        record, path = kept_songs(self.cache_home)[9]
        with urllib.request.build_opener(urllib.request.ProxyHandler({})).open(
                self.server.url(9, mode="ok"), timeout=10) as r:
            song = r.read()
        self.assertEqual(record["length"], len(song))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), song)
        # ... and played from there, with no server to ask.
        self.server.stop()
        self.assertEqual(self.play(main, 8), 9)
        self.assertTrue(app.running())


if __name__ == "__main__":
    unittest.main()
