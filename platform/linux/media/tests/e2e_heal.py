# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The real program keeps a song going through what time can mend: the
server gone for 5, 30 and 60 s and back on the same port, the network reported
down and up again (a stand-in NetworkManager on a private system bus), a long
pause after which the server has closed the connection, and the system's
sleep (a stand-in logind). The user stays in charge: Stop or another song
during a reconnect ends it, and a song asked for while its server is away
starts once it is back. A 404 in the same run still fails at once.

The server sends at the song's bit rate, as a real one does, so an outage is
heard at once. Its songs' tone steps every second (testsongs.py), so what is
heard says where in the song it is: a resume that skips or repeats audio shows
to within a few milliseconds. The server also breaks answers as real ones
and the paths to them do: by a reset, by going silent with the connection
open, and again and again. What the status line says comes from the
program's own log (tunvelo.media's "status:" lines), MPRIS's PlaybackStatus
through gdbus, what is heard from the null sink, and what was fetched from the
server's log.
"""

import json
import os
import re
import sys
import time
import unittest

from desktop import HOST, Desktop, list_row_point, wait_for
from sound import PulseAudio, Recorder
from streamclient import StreamServer
from systembus import SystemBus
from testsongs import make_song

BYTES_PER_SECOND = 16000  # the songs' 128 kbps
SONG_SECONDS = 150
SONGS = (3, 4, 5, 6, 7, 8)
# The breaking modes break an answer at the song's 6th second, twice.
BREAK_AT = 6 * BYTES_PER_SECOND
BREAK_TIMES = 2
# Song time skipped or heard twice at a resume is reported from two MP3
# frames on, and fails the test from a second on. Between the two lie what
# a loaded machine's recording can show (its reader falls behind) and what
# today's program does after a short underrun (the output catches up with
# its clock by dropping about 0.1 s of song, seen at each break of
# "cut-every"): both printed with the test's output, neither a resume from
# the wrong place.
SKIP_TOLERANCE = 0.06
SKIP_FAILS = 1.0
MPRIS = ["--dest", "org.mpris.MediaPlayer2.tunvelo", "--object-path", "/org/mpris/MediaPlayer2"]


class HealTest(unittest.TestCase):
    def setUp(self):
        self.pulse = PulseAudio().start()
        self.addCleanup(self.pulse.stop)
        self.bus = SystemBus().start()
        self.addCleanup(self.bus.stop)
        self.desk = Desktop().__enter__()
        self.addCleanup(self.desk.__exit__, None, None, None)
        self.log = os.path.join(self.desk.tmp, "requests.jsonl")
        self.server_args = ["--seconds", str(SONG_SECONDS), "--mode", "paced", "--tone", "steps",
                            "--break-after", str(BREAK_AT), "--break-times", str(BREAK_TIMES)]
        # Made before the server starts: a "steps" song takes a while to make.
        for n in SONGS:
            make_song(n, SONG_SECONDS, tone="steps")
        self.server = None
        self.start_server()
        self.port = self.server.port
        self.addCleanup(lambda: self.server and self.server.stop())

    # The pieces ----------------------------------------------------------

    def start_server(self, *extra):
        args = list(self.server_args) + list(extra)
        if self.server is not None:
            args += ["--port", str(self.port)]
        self.server = StreamServer(*args, log=self.log).start()

    def stop_server(self):
        self.server.stop()

    def launch(self):
        self.launch_with(dict(self.bus.env(), http_proxy=f"http://127.0.0.1:{self.port}/"))

    def launch_with(self, extra):
        """Starts the program with its sound to the null sink, the engine's log
        on, and `extra` in its environment, and records the sink."""
        env = dict(self.pulse.env(), no_proxy="", NO_PROXY="",
                   QT_LOGGING_RULES="tunvelo.media.debug=true;tunvelo.media.info=true", **extra)
        self.app = self.desk.launch(env=env)
        self.addCleanup(self.show_log)
        self.main = self.desk.wait_window("Tunvelo V2")
        time.sleep(0.3)
        self.recorder = Recorder(self.pulse.server).start()
        self.addCleanup(self.recorder.stop)

    def show_log(self):
        # What the program did, for a failure's reader: the engine's own account.
        lines = [line for line in self.app.log().splitlines()
                 if "tunvelo.media" in line and "buffering" not in line]
        print("\n".join(line[:200] for line in lines[-60:]), file=sys.stderr)
        with open(self.log, encoding="utf-8") as f:
            print("".join(f.readlines()[-12:]), file=sys.stderr)

    def play(self, n):
        self.desk.double_click(self.main, *list_row_point(n - 1))

    def requests(self, n, since=None):
        """Requests for song n, those after `since` (monotonic) when given."""
        # The server logs the wall clock.
        since_wall = 0.0 if since is None else time.time() - (time.monotonic() - since)
        wanted = re.compile(rf"^http://{re.escape(HOST)}(:80)?/Softwares/Tunvelo/live/{n}\.mp3$")
        with open(self.log, encoding="utf-8") as f:
            records = [json.loads(line) for line in f if line.strip()]
        return [r for r in records if wanted.match(r["target"]) and r["time"] >= since_wall]

    def statuses(self):
        return re.findall(r'tunvelo\.media: status: "([^"]*)"', self.app.log())

    def wait_status(self, text, timeout, after=0):
        """Waits for the status line to say `text`, past the first `after` statuses."""
        wait_for(lambda: text in self.statuses()[after:], timeout, f"the status {text!r}",
                 interval=0.05)

    def mpris(self, method):
        self.desk.run(["gdbus", "call", "--session", *MPRIS, "--method",
                       f"org.mpris.MediaPlayer2.Player.{method}"])

    def playback_status(self):
        out = self.desk.run(["gdbus", "call", "--session", *MPRIS, "--method",
                             "org.freedesktop.DBus.Properties.Get",
                             "org.mpris.MediaPlayer2.Player", "PlaybackStatus"]).stdout
        return re.search(r"'(\w+)'", out).group(1)

    def sound_after(self, since, timeout):
        """Seconds from `since` (monotonic) until sound is heard, or None."""
        return self.recorder.sound_after(since, timeout, poll=0.25)

    def heard_playing(self, seconds=2.0):
        """True when the sink plays sound throughout the next `seconds`."""
        began = time.monotonic()
        time.sleep(seconds)
        recording = self.recorder.snapshot()
        end = time.monotonic()
        return (recording.rms(began, end) > 300
                and not recording.silent_gaps(began, end, min_ms=300, trailing=True))

    def heard_before(self, moment, since):
        """Seconds of sound between `since` and `moment` (monotonic)."""
        recording = self.recorder.snapshot()
        first = recording.first_sound(after=since)
        if first is None or first >= moment:
            return 0.0
        silent = sum(ms for _, ms in recording.silent_gaps(first, moment, trailing=True))
        return max(0.0, moment - first - silent / 1000)

    def assert_nothing_skipped(self, start, end, what):
        """Nothing of the song skipped or heard twice between two monotonic
        times (silences aside), beyond SKIP_FAILS; what lies beyond
        SKIP_TOLERANCE is printed."""
        skips = self.recorder.snapshot().skips(start, end, tolerance=SKIP_TOLERANCE)
        if skips:
            print(f"{what}: song time skipped (+) or repeated (-), seconds: "
                  f"{[round(s, 3) for _, s in skips]}", file=sys.stderr)
        self.assertEqual([s for _, s in skips if abs(s) >= SKIP_FAILS], [],
                         f"{what}: song time skipped (+) or repeated (-)")

    @staticmethod
    def range_start(request):
        m = re.match(r"bytes=(\d+)-", request.get("range") or "")
        return int(m.group(1)) if m else None

    # The tests -----------------------------------------------------------

    def test_the_server_gone_for_5_30_and_60_seconds(self):
        self.launch()
        started = time.monotonic()
        self.play(7)
        wait_for(lambda: self.requests(7), 10, "the request for song 7")
        self.assertIsNotNone(self.sound_after(started, 10), "song 7 never heard")
        for outage in (5, 30, 60):
            with self.subTest(outage=outage):
                time.sleep(3)
                gone = time.monotonic()
                self.stop_server()
                self.wait_status("Reconnecting…", 10)
                self.assertEqual(self.playback_status(), "Playing")
                time.sleep(outage)
                self.assertNotIn("Connection refused", self.statuses())
                back = time.monotonic()
                self.start_server()
                heard = self.sound_after(back, 10)
                self.assertIsNotNone(heard, f"nothing heard after a {outage} s outage")
                self.assertLess(heard, 3.0, f"heard {heard:.1f} s after the server came back")
                self.assertTrue(self.heard_playing(2.0), "the song did not go on")
                # From about where it stopped: the range asked for once the
                # server was back, against the bytes of what had played...
                played = self.heard_before(gone, started)
                ranged = [self.range_start(r) for r in self.requests(7, since=back - 0.5)]
                ranged = [r for r in ranged if r is not None]
                self.assertTrue(ranged, "no range request after the server came back")
                self.assertLess(abs(ranged[0] - played * BYTES_PER_SECOND), 3 * BYTES_PER_SECOND,
                                f"asked for byte {ranged[0]} after {played:.1f} s played")
                # ... and by the song's own place, heard.
                self.assert_nothing_skipped(gone - 2, time.monotonic(), f"a {outage} s outage")
                self.assertEqual(self.statuses()[-1], "Playing")
                # The server's return was found without requests: the song
                # went on with one (its range).
                self.assertLessEqual(len(self.requests(7, since=back - 0.5)), 2)

        # Faults that time cannot mend still fail at once, in the same run.
        self.server.set_route("*/9.mp3", "404")
        self.play(9)
        self.wait_status("Song not found on the server", 5)
        self.assertTrue(self.app.running())
        # Three outages and a 404: nothing printed besides the engine's log.
        time.sleep(0.5)
        self.assertEqual(self.app.unexpected_output(), [], "the program printed")

    def test_no_network_waits_and_goes_on_once_it_is_back(self):
        self.launch()
        started = time.monotonic()
        self.play(4)
        self.assertIsNotNone(self.sound_after(started, 10), "song 4 never heard")
        time.sleep(2)
        self.bus.set_offline(True)
        self.stop_server()
        self.wait_status("Waiting for the network…", 10)
        self.assertEqual(self.playback_status(), "Playing")
        # No tries while the system says there is no network, even with the
        # server there again.
        self.start_server()
        restarted = time.monotonic()
        time.sleep(4)
        self.assertEqual(self.requests(4, since=restarted), [], "tried while offline")
        online = time.monotonic()
        self.bus.set_offline(False)
        wait_for(lambda: self.requests(4, since=online), 2, "a request once the network is back")
        heard = self.sound_after(online, 10)
        self.assertIsNotNone(heard)
        self.assertLess(heard, 3.0)
        self.assertEqual(self.statuses()[-1], "Playing")

    def test_play_after_a_long_pause_goes_on_from_the_pause(self):
        self.launch()
        started = time.monotonic()
        self.play(5)
        self.assertIsNotNone(self.sound_after(started, 10), "song 5 never heard")
        time.sleep(4)
        self.mpris("Pause")
        wait_for(lambda: self.playback_status() == "Paused", 5, "Paused")
        paused_at = time.monotonic()
        time.sleep(1)
        # The server gives up on the idle connection, and the pause goes on.
        self.server.drop_connections()
        time.sleep(15)
        played = self.heard_before(paused_at, started)
        resumed = time.monotonic()
        self.mpris("Play")
        heard = self.sound_after(resumed, 5)
        self.assertIsNotNone(heard)
        self.assertLess(heard, 1.0, f"heard {heard:.2f} s after Play")
        self.assertTrue(self.heard_playing(3.0), "the song did not go on")
        after = self.requests(5, since=paused_at)
        self.assertTrue(after, "no new request after the connection was closed")
        self.assertTrue(all(self.range_start(r) is not None for r in after),
                        f"fetched from the top again: {after}")
        self.assertLess(abs(self.range_start(after[0]) - played * BYTES_PER_SECOND),
                        3 * BYTES_PER_SECOND)
        # On from the pause's own place, heard.
        self.assert_nothing_skipped(paused_at - 2, time.monotonic(), "a long pause")
        self.assertNotIn("Connection lost", self.statuses())

    def test_sleep_goes_on_when_playing_and_stays_paused_when_paused(self):
        self.launch()
        started = time.monotonic()
        self.play(6)
        self.assertIsNotNone(self.sound_after(started, 10), "song 6 never heard")
        time.sleep(3)
        self.bus.prepare_for_sleep(True)
        time.sleep(1)
        woke = time.monotonic()
        self.bus.prepare_for_sleep(False)
        # The sleep ended the song's connection: waking, it plays on from what
        # it holds, and asks only for what it does not hold (by a range,
        # never from the top again).
        self.assertIsNotNone(self.sound_after(woke, 5), "no sound after waking")
        self.assertTrue(self.heard_playing(3.0), "the song did not go on after waking")
        self.assertEqual(self.playback_status(), "Playing")
        after = self.requests(6, since=woke)
        self.assertTrue(all(self.range_start(r) for r in after), f"fetched from the top: {after}")

        self.mpris("Pause")
        wait_for(lambda: self.playback_status() == "Paused", 5, "Paused")
        time.sleep(1)
        self.bus.prepare_for_sleep(True)
        time.sleep(1)
        woke = time.monotonic()
        self.bus.prepare_for_sleep(False)
        time.sleep(3)
        self.assertEqual(self.playback_status(), "Paused")
        self.assertEqual(self.requests(6, since=woke), [], "a paused song fetched after waking")
        self.assertIsNone(self.recorder.snapshot().first_sound(after=woke), "sound while paused")
        resumed = time.monotonic()
        self.mpris("Play")
        self.assertIsNotNone(self.sound_after(resumed, 5), "Play after the sleep")

    def test_answers_broken_as_real_connections_break_play_on(self):
        # A song's answer that reaches its 6th second breaks there: reset,
        # or gone silent with the connection left open; or every answer,
        # ranges too, is closed after that many bytes, twice.
        self.launch()
        for mode, n in (("rst-mid", 3), ("silent-mid", 4), ("cut-every", 8)):
            with self.subTest(mode=mode):
                self.server.set_route(f"*/{n}.mp3", mode)
                mark = len(self.statuses())
                started = time.monotonic()
                self.play(n)
                self.assertIsNotNone(self.sound_after(started, 10), f"song {n} never heard")
                time.sleep(20)
                self.assertTrue(self.heard_playing(2.0), f"song {n} did not play on")
                self.assertEqual(self.statuses()[-1], "Playing", self.statuses()[mark:])
                self.assertNotIn("Connection lost", self.statuses()[mark:])
                # One answer broken each time, and one that goes on; a resume
                # from the byte of a "-mid" break is not broken again.
                asked = self.requests(n)
                breaks = BREAK_TIMES if mode == "cut-every" else 1
                self.assertGreaterEqual(len(asked), 1 + breaks, asked)
                self.assertTrue(all(self.range_start(r) for r in asked[1:]),
                                f"fetched from the top again: {asked}")
                self.assert_nothing_skipped(started, time.monotonic(), f"answers broken ({mode})")

    def test_stop_or_another_song_ends_the_reconnect(self):
        self.launch()
        for leave, other in (("stop", None), ("another song", 8)):
            with self.subTest(leave=leave):
                started = time.monotonic()
                self.play(3)
                self.assertIsNotNone(self.sound_after(started, 10), "song 3 never heard")
                time.sleep(1)
                mark = len(self.statuses())
                self.stop_server()
                self.wait_status("Reconnecting…", 10, after=mark)
                if other:
                    self.play(other)
                    # A song asked for while its server is away waits for it.
                    self.wait_status("Cannot reach the server, trying again…", 10, after=mark)
                    self.assertEqual(self.requests(other), [])
                else:
                    self.mpris("Stop")
                    wait_for(lambda: self.playback_status() == "Stopped", 5, "Stopped")
                left = time.monotonic()
                self.start_server()
                time.sleep(4)
                self.assertEqual(self.requests(3, since=left), [],
                                 f"song 3 fetched after {leave}")
                if other:
                    # ... and starts as soon as the server is back.
                    self.assertTrue(self.requests(other, since=left), f"song {other} not asked for")
                    self.assertTrue(self.heard_playing(1.0), f"song {other} not heard")
                    self.assertEqual(self.statuses()[-1], "Playing")


if __name__ == "__main__":
    unittest.main()
