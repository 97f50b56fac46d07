# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The real program plays on through its server's absence from the audio it
already holds, and once the server is back asks only for what it does not
hold. The server is a real nginx whose `limit_rate` sends a little faster
than the song (20 KiB/s for 16 000 bytes a second) or four times as fast
(64 KiB/s); it is stopped 30 s into the song, for 5 s and for 60 s, and
started again on the same port with the same files. At the stop the program
has been sent well more than the time away: about 8 s ahead of the listener
at 20 KiB/s, about 90 s at 64 KiB/s.

Judged from outside the program:
- the kernel's account of the connection (/proc/net/tcp): at the stop the
  program has read what nginx sent. Bytes left unread in the connection's
  buffers would carry the song through the stop unseen, the program finding
  the connection closed only once it reads them: the outage would then be
  heard through without the program holding anything;
- what is heard (the null sink's monitor): no silence while the server is
  away or as the song goes on after its return, and no song time skipped or
  heard twice (the songs' tone steps every second, so a recording says
  where in the song it is), up to and past the byte where what was held
  meets what was fetched after the return;
- nginx's access log: the bytes it sent of the song before the stop say
  what the program held; the first request after the return must be a range
  from there (not from the listener's place), with If-Range;
- what the program printed: nothing besides the engine's log.
"""

import os
import sys
import time
import unittest

import e2e_heal as heal
from desktop import Desktop
from nginxserver import SONG_PATH, NginxServer
from sound import PulseAudio
from systembus import SystemBus

KBPS = 128
BYTES_PER_SECOND = KBPS * 1000 // 8
FRAME_BYTES = 418  # the longest MP3 frame at 128 kbps and 44.1 kHz
SONG_SECONDS = 240
STOP_AT = 30.0  # seconds of the song heard when nginx stops
# Each case: the song, nginx's limit_rate (bytes a second), the seconds it is
# away, and the longest silence allowed (ms) from 2 s before the stop until
# the end of the watch. At 20 KiB/s about 8 s are held against 5 s away and
# the return (the program tries a connection four times a second), so
# nothing should be heard of the outage; the 300 ms leave room for a loaded
# machine's sound output. At 64 KiB/s 60 s away are a third of what is held:
# no silence at all, down to the shortest the recording counts.
CASES = (
    (1, 20 * 1024, 5, 300),
    (2, 64 * 1024, 60, 50),
)
SHORTEST_SILENCE_MS = 50
# Watched this long after the return at least, and until this long past the
# song time where the held bytes meet the refill.
WATCH_AFTER = 8.0
PAST_THE_JOIN = 3.0
# Song time skipped or heard twice is printed from two frames on and fails
# from 0.25 s on: an output that ran dry and caught up, or a refill joined at
# the wrong byte, shows as more; a recorder on a busy machine as less.
SKIP_TOLERANCE = 0.06
SKIP_FAILS = 0.25


def held_end(answers):
    """The first byte not held after these answers (nginx log records): the
    end of what they sent, from byte 0 without a hole."""
    end = 0
    for start, stop in sorted((r["offset"], r["offset"] + r["bytes"]) for r in answers):
        if start > end:
            break
        end = max(end, stop)
    return end


def range_start(record):
    """The first byte a request's `Range: bytes=N-` asks for, or None."""
    value = record["range"]
    if not value.startswith("bytes=") or not value.endswith("-"):
        return None
    first = value[len("bytes="):-1]
    return int(first) if first.isdigit() else None


def audio_start(path):
    """The byte of an MP3 file where song time 0 is: after its ID3v2 tag and
    the encoder's Info frame."""
    with open(path, "rb") as f:
        head = f.read(10)
    tag = 10 + sum((head[6 + i] & 0x7F) << (21 - 7 * i) for i in range(4))
    return tag + FRAME_BYTES


class HeldThroughTest(unittest.TestCase):
    def setUp(self):
        self.pulse = PulseAudio().start()
        self.addCleanup(self.pulse.stop)
        self.bus = SystemBus().start()
        self.addCleanup(self.bus.stop)
        self.nginx = NginxServer({n: (KBPS, SONG_SECONDS) for n, *_ in CASES},
                                 rates={n: rate for n, rate, *_ in CASES}, tone="steps").start()
        self.addCleanup(self.nginx.stop)
        self.desk = Desktop().__enter__()
        self.addCleanup(self.desk.__exit__, None, None, None)

    def show_log(self):
        lines = [line for line in self.app.log().splitlines() if "buffering" not in line]
        print("\n".join(line[:200] for line in lines[-50:]), file=sys.stderr)
        for r in self.nginx.requests()[-8:]:
            print(r, file=sys.stderr)

    play = heal.HealTest.play

    def answers(self, n):
        return [r for r in self.nginx.requests()
                if r["request"].split()[1].endswith(SONG_PATH.format(n))]

    def place_at(self, moment):
        """The song time heard at `moment` (monotonic), from the last step of
        the tone before it."""
        recording = self.recorder.snapshot()
        marks = recording.step_marks(moment - 3, moment)
        self.assertTrue(marks, "no step of the song's tone heard before the stop")
        index, second = marks[-1]
        return second + (recording.index_at(moment) - index) / recording.rate

    def test_an_outage_mid_song_is_heard_through_and_refilled_from_what_is_not_held(self):
        heal.HealTest.launch_with(self, dict(self.bus.env(),
                                             http_proxy=f"http://127.0.0.1:{self.nginx.port}/"))
        for song, rate, away, longest_ms in CASES:
            with self.subTest(rate=rate, away=away):
                self.outage(song, rate, away, longest_ms)
        self.assertTrue(self.app.running())
        self.assertEqual(self.app.unexpected_output(), [], "the program printed")

    def outage(self, song, rate, away, longest_ms):
        what = f"{rate} B/s, {away} s away"
        asked = time.monotonic()
        self.play(song)
        heard = self.recorder.sound_after(asked, 15, poll=0.1)
        self.assertIsNotNone(heard, f"{what}: song {song} never heard")
        time.sleep(max(0.0, asked + heard + STOP_AT - time.monotonic()))

        unread = self.nginx.unread()
        gone_wall = time.time()
        gone = time.monotonic()
        self.nginx.halt()
        place = self.place_at(gone)
        time.sleep(away)
        back = time.monotonic()
        self.nginx.resume()

        before = [r for r in self.answers(song) if r["began"] < gone_wall]
        held = held_end(before)
        start = audio_start(os.path.join(self.nginx.dir, "www", SONG_PATH.format(song)[1:]))
        listener = start + int(place * BYTES_PER_SECOND)
        joined = gone + (held - start) / BYTES_PER_SECOND - place
        time.sleep(max(0.0, max(back + WATCH_AFTER, joined + PAST_THE_JOIN) - time.monotonic()))
        end = time.monotonic()
        # nginx logs an answer when it ends: the refill's, by a stop and a
        # return at once.
        self.nginx.halt()
        self.nginx.resume()

        after = sorted((r for r in self.answers(song) if r["began"] > gone_wall),
                       key=lambda r: r["began"])
        recording = self.recorder.snapshot()
        gaps = recording.silent_gaps(gone - 2, end, min_ms=SHORTEST_SILENCE_MS, trailing=True)
        skips = recording.skips(gone - 2, end, tolerance=SKIP_TOLERANCE)
        first = after[0] if after else None
        print(f"{what}: nginx sent bytes 0-{held - 1} before the stop "
              f"({(held - start) / BYTES_PER_SECOND:.1f} s of song, "
              f"{(held - listener) / BYTES_PER_SECOND:.1f} s ahead of the listener at byte "
              f"{listener}, {place:.1f} s), {unread} of them unread by the program; "
              f"first request after the return: {first and (first['range'] or 'whole')!r} "
              f"If-Range {first and first['if_range']!r}; "
              f"silences (s after the stop, ms): "
              f"{[(round(t - gone, 2), round(ms)) for t, ms in gaps]}; song time skipped (+) "
              f"or repeated (-), s: {[round(s, 3) for _, s in skips]}", file=sys.stderr)

        # Each judge on its own, so that a failure shows them all.
        with self.subTest(judge="read"):
            # What nginx sent, the program had read, but for the burst of
            # the last second: held by the program, not by the connection's
            # buffers.
            self.assertLessEqual(unread, rate, f"{what}: {unread} bytes nginx had sent were "
                                 "not read by the program at the stop")
        with self.subTest(judge="heard"):
            # Heard through: no silence, no song time lost or heard twice.
            self.assertEqual([round(ms) for _, ms in gaps if ms > longest_ms], [],
                             f"{what}: silences longer than {longest_ms} ms (ms)")
            self.assertEqual([round(s, 3) for _, s in skips if abs(s) >= SKIP_FAILS], [],
                             f"{what}: song time skipped (+) or repeated (-)")
        with self.subTest(judge="refill"):
            # Refilled from the first byte not held, as nginx counted it.
            self.assertIsNotNone(first, f"{what}: nothing asked for after the return")
            ranged = range_start(first)
            self.assertIsNotNone(ranged, f"{what}: the first request after the return: {first}")
            self.assertLessEqual(abs(ranged - held), FRAME_BYTES,
                                 f"{what}: asked from byte {ranged} after the return; held up "
                                 f"to {held}, the listener at {listener}")
            self.assertTrue(first["if_range"], f"{what}: the refill has no If-Range: {first}")


if __name__ == "__main__":
    unittest.main()
