# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The demo that `tools/run.sh --demo` starts (tools/demo.sh): with nothing
but the script, a chosen song is fetched from the local stream server under
the maker's host name and its tone is heard; when the program ends, the
server goes with it."""

import os
import signal
import subprocess
import time
import unittest

from desktop import PROGRAM, Desktop, list_row_point, wait_for
from sound import PulseAudio, Recorder

SOURCE_DIR = os.environ["TUNVELO_SOURCE_DIR"]
DEMO = os.path.join(SOURCE_DIR, "tools", "demo.sh")


def children_of(pid):
    out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


class DemoTest(unittest.TestCase):
    def test_demo_plays_a_generated_song(self):
        with PulseAudio() as pulse, Desktop() as desk:
            env = desk.env(dict(pulse.env(), XDG_CONFIG_HOME=os.path.join(desk.tmp, "config")))
            for name in ("http_proxy", "no_proxy", "NO_PROXY"):
                env.pop(name, None)
            log = open(os.path.join(desk.tmp, "demo.log"), "w")
            self.addCleanup(log.close)
            demo = subprocess.Popen([DEMO, PROGRAM], env=env, stdout=log, stderr=subprocess.STDOUT)
            try:
                main = desk.wait_window("Tunvelo V2", timeout=60)
                time.sleep(0.3)  # let the window settle before input
                # The harness, its stream server and the program all run.
                helpers = children_of(demo.pid)
                self.assertEqual(len(helpers), 2, helpers)

                desk.double_click(main, *list_row_point(8))
                deadline = time.monotonic() + 30
                heard = []
                while time.monotonic() < deadline and 9 not in heard:
                    recorder = Recorder(pulse.server).start()
                    time.sleep(2)
                    recording = recorder.stop()
                    heard.append(recording.song(start=recording.time_of(len(recording.samples)) - 1.5))
                self.assertIn(9, heard, "song 9 from the demo's server")
            finally:
                # Ctrl+C in the terminal: the program and the server end too.
                demo.send_signal(signal.SIGINT)
                try:
                    demo.wait(15)
                except subprocess.TimeoutExpired:
                    demo.kill()
                    raise
            for pid in helpers:
                wait_for(lambda: not os.path.exists(f"/proc/{pid}"), 10, f"process {pid} to end")


if __name__ == "__main__":
    unittest.main()
