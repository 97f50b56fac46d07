# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The real program behind a real forward proxy (tinyproxy, in front of the
local stream server), through outages of the server behind it: the proxy
stays up and answers 502 while the server is away.

- A song cut off mid-way for 10 s goes on once the server is back, heard
  again within a second or so: during the outage only one-byte ranges of
  the song go through the proxy, and after the return one range asks for the
  rest (judged by the proxy's and the server's logs).
- A song asked for while its server is away waits ("Cannot reach the server,
  trying again…"), then plays on the return.

Both read everything the program printed: besides the engine's own log,
which the test turns on, nothing.
"""

import os
import re
import sys
import time
import unittest

import e2e_heal as heal
import forwardproxy
from desktop import Desktop
from sound import PulseAudio
from streamclient import StreamServer

SONG_SECONDS = 150
# The mid-song outage; longer ones measure what a long outage costs.
OUTAGE_SECONDS = float(os.environ.get("TUNVELO_OUTAGE_SECONDS", "10"))
# Sound again this soon after the server's return: about a second is the
# aim; the bound only catches a resume that waits on something else.
HEARD_WITHIN = 3.0
# The songs are made before the server listens: making one takes seconds.
SERVER_ARGS = ("--seconds", str(SONG_SECONDS), "--mode", "paced", "--pregen", "5,7")
PROBE = re.compile(r"^bytes=(\d+)-(\d+)$")
RANGE = re.compile(r"^bytes=(\d+)-$")


@unittest.skipUnless(forwardproxy.available(), "tinyproxy is not installed")
class ProxyTest(unittest.TestCase):
    def setUp(self):
        self.pulse = PulseAudio().start()
        self.addCleanup(self.pulse.stop)
        self.desk = Desktop().__enter__()
        self.addCleanup(self.desk.__exit__, None, None, None)
        self.log = os.path.join(self.desk.tmp, "requests.jsonl")
        self.server = StreamServer(*SERVER_ARGS, log=self.log).start()
        self.port = self.server.port
        self.addCleanup(lambda: self.server.stop())
        self.proxy = forwardproxy.ForwardProxy(self.port, self.desk.tmp).start()
        self.addCleanup(self.proxy.stop)

    def launch(self):
        heal.HealTest.launch_with(self, {"http_proxy": self.proxy.url})

    def show_log(self):
        lines = [line for line in self.app.log().splitlines() if "buffering" not in line]
        print("\n".join(line[:200] for line in lines[-50:]), file=sys.stderr)
        print("\n".join(self.proxy.requests()[-10:]), file=sys.stderr)

    def stop_server(self):
        self.server.stop()

    def start_server(self):
        self.server = StreamServer(*SERVER_ARGS, "--port", str(self.port), log=self.log).start()

    # As in the outage tests without a proxy.
    play = heal.HealTest.play
    requests = heal.HealTest.requests
    statuses = heal.HealTest.statuses
    wait_status = heal.HealTest.wait_status
    heard_playing = heal.HealTest.heard_playing

    def assert_quiet(self):
        self.assertEqual(self.app.unexpected_output(), [], "the program printed")

    def test_an_outage_of_10_s_mid_song_resumes_by_one_range(self):
        self.launch()
        started = time.monotonic()
        self.play(7)
        self.assertIsNotNone(self.recorder.sound_after(started, 10, poll=0.25), "never heard")
        time.sleep(4)
        self.stop_server()
        self.wait_status("Reconnecting…", 10)
        gone = len(self.proxy.requests())
        time.sleep(OUTAGE_SECONDS)
        during = self.proxy.requests()[gone:]
        starting = time.monotonic()
        self.start_server()
        # The server is back once it listens, not when its process is started.
        back = time.monotonic()
        heard = self.recorder.sound_after(back, 10, poll=0.1)
        after = self.requests(7, since=starting - 0.2)
        ranges = [r.get("range") or "" for r in after]
        print(f"heard {heard} s after the return (the server took {back - starting:.2f} s "
              f"to start); {len(during)} requests through the proxy in "
              f"{OUTAGE_SECONDS:g} s of outage; after it: {ranges}", file=sys.stderr)
        self.assertIsNotNone(heard, "nothing heard after the server came back")
        self.assertLess(heard, HEARD_WITHIN, f"heard {heard:.2f} s after the return")
        self.assertTrue(self.heard_playing(2.0), "the song did not go on")
        probes = [r for r in ranges if PROBE.match(r)]
        rest = [r for r in ranges if not PROBE.match(r)]
        # Only the song went through the proxy while its server was away.
        self.assertTrue(all("/live/7.mp3" in line for line in during), during)
        # After the return: one-byte probes, and one range for the rest.
        self.assertEqual(len(rest), 1, f"requests after the return: {ranges}")
        self.assertRegex(rest[0], RANGE)
        self.assertTrue(all(int(m.group(1)) == int(m.group(2))
                            for m in map(PROBE.match, probes)), probes)
        self.assertLessEqual(len(probes), 2, probes)
        self.assertTrue(all(r.get("if_range") for r in after if r.get("range")), after)
        self.assertNotIn("Server error", self.statuses())
        self.assert_quiet()

    def test_a_song_asked_for_during_an_outage_waits_and_plays(self):
        self.launch()
        self.stop_server()
        asked = time.monotonic()
        self.play(5)
        self.wait_status("Cannot reach the server, trying again…", 10)
        time.sleep(6)
        self.assertNotIn("Server error", self.statuses())
        self.assertGreater(len(self.proxy.requests()), 0, "nothing went through the proxy")
        back = time.monotonic()
        self.start_server()
        heard = self.recorder.sound_after(back, 10, poll=0.1)
        self.assertIsNotNone(heard, "song 5 never heard after the return")
        self.assertLess(heard, HEARD_WITHIN + 1, f"heard {heard:.2f} s after the return")
        self.assertTrue(self.heard_playing(1.0))
        self.assertEqual(self.statuses()[-1], "Playing")
        whole = [r for r in self.requests(5, since=asked) if not PROBE.match(r.get("range") or "")]
        self.assertEqual(len(whole), 1, whole)
        self.assert_quiet()


if __name__ == "__main__":
    unittest.main()
