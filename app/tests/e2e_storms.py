# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The real program under abuse: storms of play requests across the catalogue
and against every kind of faulty server, closing and killing it in the middle
of a stream, two copies at once (in two sessions), and no network at all. Bounded in count and
time; everything stays on 127.0.0.1."""

import os
import re
import signal
import socket
import time
import unittest

from desktop import list_row_point, set_up_streaming, wait_for
from sound import Recorder, tone_frequency

SONG_PATH = "/Softwares/Tunvelo/live/"
SETTINGS = re.compile(r"\A\[Settings\]\nChannel=(\d+)\n\Z")
FAULTS = ("404", "500", "html", "cut", "cut-norange", "stall", "trickle", "reset", "redirect-loop")


def song_of(request):
    """The song number a logged request asked for, or None for other paths."""
    m = re.search(re.escape(SONG_PATH) + r"(\d+)\.mp3$", request["target"].split("?")[0])
    return int(m.group(1)) if m else None


def song_requests(server):
    return [r for r in server.requests() if song_of(r) is not None]


class StormTest(unittest.TestCase):
    def setUp(self):
        set_up_streaming(self, seconds=30)
        self.env["QT_LOGGING_RULES"] = "tunvelo.media.debug=true"

    def start_program(self, env=None, config_home=None):
        app = self.desk.launch(env=env or self.env, config_home=config_home)
        main = wait_for(lambda: self.main_window_of(app), 15, f"the main window; log: {app.log()}")
        time.sleep(0.3)  # let the window settle before input
        return app, main

    def windows_of(self, app, caption="."):
        """The visible top-level windows that the program has mapped."""
        out = self.desk.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid),
                             "--name", caption], check=False).stdout
        return sorted(int(w) for w in out.split())

    def main_window_of(self, app):
        for window in self.desk.find_windows("Tunvelo V2"):
            if window.prop("_NET_WM_PID") == str(app.proc.pid):
                return window
        return None

    def settings(self, app):
        with open(app.settings_file(), encoding="utf-8") as f:
            return f.read()

    def channel(self, app):
        m = SETTINGS.match(self.settings(app))
        self.assertIsNotNone(m, f"settings file: {self.settings(app)!r}")
        return int(m.group(1))

    def storm(self, main, rows, interval=0.1):
        """Plays `rows` in turn, one request every `interval` s, as one
        xdotool chain: even requests by double-click, odd ones by a click
        and Enter."""
        info = main.info()
        cmd = ["xdotool"]
        for i, row in enumerate(rows):
            x, y = list_row_point(row)
            cmd += ["mousemove", "--sync", str(info["x"] + x), str(info["y"] + y)]
            if i % 2 == 0:
                cmd += ["click", "--repeat", "2", "--delay", "40", "1"]
            else:
                cmd += ["click", "1", "key", "Return"]
            cmd += ["sleep", str(interval)]
        self.desk.run(cmd)

    def heard_song(self, recorder, seconds=3.0):
        time.sleep(seconds)
        recording = recorder.stop()
        return recording.song(start=recording.time_of(len(recording.samples)) - 1.5)

    def test_a_storm_of_requests_ends_with_the_last_one_playing(self):
        # Songs 1-9 answer with one fault each, 10-14 trickle in at the bit
        # rate (so requests land while a song is still buffering), the rest
        # are fine.
        for n, mode in enumerate(FAULTS, start=1):
            self.server.set_route(f"{SONG_PATH}{n}.mp3", mode)
        for n in range(10, 15):
            self.server.set_route(f"{SONG_PATH}{n}.mp3", "paced")
        app, main = self.start_program()
        windows = self.windows_of(app)
        recorder = Recorder(self.pulse.server).start()

        # 50 requests over every row, no row twice in a row, every fault
        # among them; the last two: a song still buffering, then a good one.
        rows = [(i * 7) % 24 for i in range(48)] + [11, 19]
        self.storm(main, rows)
        last = rows[-1] + 1

        # The program kept up with the storm: once the clicks are over (however
        # long the machine took to send them), the last one's request follows
        # within a time only a program that hangs or queues up work would take.
        wait_for(lambda: song_requests(self.server) and song_of(song_requests(self.server)[-1]) == last,
                 10, f"the request for song {last} to come last")
        self.assertEqual(self.heard_song(recorder), last)
        requests = song_requests(self.server)
        self.assertEqual(song_of(requests[-1]), last, [song_of(r) for r in requests[-10:]])
        self.assertEqual(self.channel(app), rows[-1])
        self.assertTrue(app.running())
        self.assertEqual(self.windows_of(app), windows, "no dialog or other new window")
        # Every fault was asked for at least once (the storm really hit them).
        asked = {song_of(r) for r in requests}
        self.assertTrue(set(range(1, 15)) <= asked, sorted(asked))

    def test_each_fault_then_a_good_song(self):
        for n, mode in enumerate(FAULTS, start=1):
            self.server.set_route(f"{SONG_PATH}{n}.mp3", mode)
        app, main = self.start_program()
        windows = self.windows_of(app)
        # Each faulty song gets a moment to go wrong before the next request.
        self.storm(main, list(range(len(FAULTS))), interval=0.7)
        recorder = Recorder(self.pulse.server).start()
        self.storm(main, [20])
        wait_for(lambda: song_of(song_requests(self.server)[-1]) == 21, 10, "the request for song 21")
        self.assertEqual(self.heard_song(recorder), 21)
        self.assertEqual(self.channel(app), 20)
        self.assertTrue(app.running())
        self.assertEqual(self.windows_of(app), windows, "no dialog or other new window")
        # Faults are shown, not printed: nothing besides the engine's log.
        self.assertEqual(app.unexpected_output(), [], "the program printed")

    def test_closing_mid_stream_ends_promptly(self):
        # A proxy that takes the connection and never answers: connecting.
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(8)
        self.addCleanup(silent.close)
        cases = [
            ("connecting", dict(self.env, http_proxy=f"http://127.0.0.1:{silent.getsockname()[1]}/"), None),
            ("buffering", self.env, "paced"),
            ("stalled", self.env, "stall"),
        ]
        for name, env, mode in cases:
            with self.subTest(name):
                self.server.reset()
                if mode:
                    self.server.set_route(f"{SONG_PATH}*", mode)
                app, main = self.start_program(env)
                self.desk.double_click(main, *list_row_point(4))
                if mode:
                    wait_for(lambda: song_requests(self.server) and song_of(song_requests(self.server)[-1]) == 5,
                             10, "the request for song 5")
                time.sleep(0.3)
                self.desk.close(main)
                began = time.monotonic()
                code = app.wait_exit(timeout=10)
                self.assertEqual(code, 0, app.log())
                self.assertLess(time.monotonic() - began, 5, "the program ended promptly")

    def test_killed_right_after_a_storm_leaves_a_complete_file(self):
        app, main = self.start_program()
        rows = [3, 17, 8, 22, 1, 14, 9, 5, 20, 12]
        self.storm(main, rows, interval=0.05)
        app.proc.send_signal(signal.SIGKILL)
        app.proc.wait(5)
        m = SETTINGS.match(self.settings(app))
        self.assertIsNotNone(m, f"settings file: {self.settings(app)!r}")
        self.assertIn(int(m.group(1)), rows)
        self.assertEqual(os.listdir(os.path.dirname(app.settings_file())), ["tunvelo.conf"])

    def test_two_copies_play_and_share_one_settings_file(self):
        # One copy runs per session; two logins of one user (two session
        # buses) each have their own, sharing the home folder.
        config_home = os.path.join(self.desk.tmp, "shared-config")
        os.makedirs(config_home)
        first, first_main = self.start_program(config_home=config_home)
        other_session = dict(self.env, DBUS_SESSION_BUS_ADDRESS=self.desk.another_bus())
        second, second_main = self.start_program(env=other_session, config_home=config_home)
        # Move the second copy aside so that both lists can be clicked.
        self.desk.run(["xdotool", "windowmove", "--sync", str(second_main.id), "700", "400"])
        time.sleep(0.3)

        # Turn about: each copy plays and stores its choice, ten times.
        for i in range(10):
            self.storm(first_main, [2 + i], interval=0.02)
            self.storm(second_main, [14 + i], interval=0.02)
        wait_for(lambda: {3 + 9, 15 + 9} <= {song_of(r) for r in song_requests(self.server)}, 10,
                 "both last requests")
        asked = {song_of(r) for r in song_requests(self.server)}
        self.assertTrue(set(range(3, 13)) <= asked and set(range(15, 25)) <= asked, sorted(asked))
        self.assertIn(self.channel(first), (2 + 9, 14 + 9))
        # Both last songs are heard at once, each copy its own.
        recorder = Recorder(self.pulse.server).start()
        time.sleep(3.0)
        recording = recorder.stop()
        end = recording.time_of(len(recording.samples))
        level = {n: recording.tone_level(tone_frequency(n), start=end - 1.0, end=end)
                 for n in (11, 12, 13, 23, 24)}
        self.assertGreater(min(level[12], level[24]), 0.3 * max(level[12], level[24]), level)
        self.assertGreater(min(level[12], level[24]), 5 * max(level[11], level[13], level[23]),
                           level)
        self.assertTrue(first.running() and second.running())
        self.assertEqual(os.listdir(os.path.join(config_home, "tunvelo")), ["tunvelo.conf"])

    def test_without_network_the_status_says_so_and_nothing_blocks(self):
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
        closed.close()  # nothing listens there now
        no_proxy_env = {k: v for k, v in self.env.items() if k not in ("http_proxy",)}
        cases = [
            ("proxy refuses", dict(self.env, http_proxy=f"http://127.0.0.1:{port}/")),
            ("host does not resolve", dict(no_proxy_env, http_proxy="")),
        ]
        # Kept trying while the song is wanted: the status says so.
        status = "Cannot reach the server, trying again…"
        for name, env in cases:
            with self.subTest(name):
                app, main = self.start_program(env)
                self.desk.double_click(main, *list_row_point(7))
                # The window answers at once, whatever the stream does.
                self.desk.click(main, 150, 100)  # the banner
                about = self.desk.wait_window("About Tunvelo V2", timeout=5)
                self.desk.close(about)
                wait_for(lambda: f'status: "{status}"' in app.log(), 30, f"the status {status!r}")
                self.assertEqual(self.channel(app), 7)
                self.assertTrue(app.running())
                self.desk.close(main)
                self.assertEqual(app.wait_exit(timeout=10), 0)


if __name__ == "__main__":
    unittest.main()
