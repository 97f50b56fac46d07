# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The real program plays a chosen song: the request reaches the maker's host
(through http_proxy, served by the local stream server), the list position
lands in the settings file, and the song's tone reaches the null sink."""

import os
import time
import unittest

from desktop import HOST, list_row_point, set_up_streaming, wait_for
from sound import Recorder


def song_requests(server, n):
    wanted = {f"http://{HOST}/Softwares/Tunvelo/live/{n}.mp3",
              f"http://{HOST}:80/Softwares/Tunvelo/live/{n}.mp3"}
    return [r for r in server.requests() if r["target"] in wanted]


class PlayTest(unittest.TestCase):
    def setUp(self):
        set_up_streaming(self, seconds=30)

    def start_program(self, config_home=None):
        app = self.desk.launch(env=self.env, config_home=config_home)
        main = self.desk.wait_window("Tunvelo V2")
        time.sleep(0.3)  # let the window settle before input
        return app, main

    def heard_song(self, recorder, seconds=2.5):
        time.sleep(seconds)
        recording = recorder.stop()
        return recording.song(start=recording.time_of(len(recording.samples)) - 1.5)

    def read_settings(self, app):
        with open(app.settings_file(), encoding="utf-8") as f:
            return f.read()

    def test_double_click_then_enter_plays_and_records(self):
        app, main = self.start_program()
        recorder = Recorder(self.pulse.server).start()
        self.desk.double_click(main, *list_row_point(6))
        wait_for(lambda: song_requests(self.server, 7), 10, "the request for song 7")
        self.assertEqual(self.read_settings(app), "[Settings]\nChannel=6\n")
        self.assertEqual(self.heard_song(recorder), 7)

        # A click selects another entry; Enter in the list plays it instead.
        recorder = Recorder(self.pulse.server).start()
        self.desk.click(main, *list_row_point(2))
        self.desk.key("Return")
        wait_for(lambda: song_requests(self.server, 3), 10, "the request for song 3")
        self.assertEqual(self.read_settings(app), "[Settings]\nChannel=2\n")
        self.assertEqual(self.heard_song(recorder), 3)
        self.assertTrue(app.running())
        # A normal run keeps no log: the program's own categories say nothing
        # below a warning unless QT_LOGGING_RULES asks for it.
        self.assertEqual([line for line in app.log().splitlines() if line.startswith("tunvelo.")],
                         [])

    def test_song_plays_when_the_settings_cannot_be_written(self):
        config_home = os.path.join(self.desk.tmp, "config")
        os.makedirs(config_home)
        # A file where the program's settings folder should be.
        with open(os.path.join(config_home, "tunvelo"), "w") as f:
            f.write("not a folder\n")
        app, main = self.start_program(config_home)
        recorder = Recorder(self.pulse.server).start()
        self.desk.double_click(main, *list_row_point(4))
        wait_for(lambda: song_requests(self.server, 5), 10, "the request for song 5")
        self.assertEqual(self.heard_song(recorder), 5)
        self.assertTrue(app.running())
        self.assertIn("could not store", app.log())
        with open(os.path.join(config_home, "tunvelo")) as f:
            self.assertEqual(f.read(), "not a folder\n")
        self.assertEqual(self.desk.find_windows("tunvelo"), [], "no error box")

    def test_killed_right_after_a_request_leaves_a_complete_file(self):
        config_home = os.path.join(self.desk.tmp, "config")
        os.makedirs(os.path.join(config_home, "tunvelo"))
        with open(os.path.join(config_home, "tunvelo", "tunvelo.conf"), "w") as f:
            f.write("[Other]\nkeep=me\n\n[Settings]\nChannel=1\n")
        app, main = self.start_program(config_home)
        self.desk.double_click(main, *list_row_point(9))
        wait_for(lambda: song_requests(self.server, 10), 10, "the request for song 10")
        app.proc.kill()
        app.proc.wait(5)
        self.assertEqual(self.read_settings(app), "[Other]\nkeep=me\n\n[Settings]\nChannel=9\n")
        self.assertEqual(os.listdir(os.path.join(config_home, "tunvelo")), ["tunvelo.conf"])


if __name__ == "__main__":
    unittest.main()
