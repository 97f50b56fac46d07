# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""How `tools/run.sh` starts the program it built (tools/start.sh): built for
the placeholder host, as it comes, it plays from the local demo server
(tools/demo.sh), says so in one line and nothing else; a chosen song is
fetched from that server under the built-in host name and its tone is heard;
Ctrl+C in the terminal ends the program and the server, still quietly. Built for a real host, the
program is started alone, as it is; `--demo` takes the demo server all the
same."""

import json
import os
import signal
import subprocess
import tempfile
import time
import unittest

from desktop import BUILD_DIR, HOST, Desktop, list_row_point, wait_for
from sound import PulseAudio, Recorder

SOURCE_DIR = os.environ["TUNVELO_SOURCE_DIR"]
START = os.path.join(SOURCE_DIR, "tools", "start.sh")
PLACEHOLDER = "www.tunvelo.example"
DEMO_LINE = "tunvelo: playing generated songs from a local demo server"

# (host the build is configured for, start.sh's options, the line it prints
# or None, whether the program reaches its songs through the demo server)
START_CASES = [
    (PLACEHOLDER, [], f"{DEMO_LINE}: the built-in host {PLACEHOLDER} is a placeholder "
                      "(configure TUNVELO_HOST for a real one)", True),
    (PLACEHOLDER, ["--demo"], f"{DEMO_LINE}: the built-in host {PLACEHOLDER} is a placeholder "
                              "(configure TUNVELO_HOST for a real one)", True),
    ("songs.tunvelo.test", [], None, False),
    ("songs.tunvelo.test", ["--demo"], f"{DEMO_LINE} in place of songs.tunvelo.test", True),
]


def children_of(pid):
    out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def cached(build_dir, name):
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    return None


def environ_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        pairs = [item.decode().split("=", 1) for item in f.read().split(b"\0") if b"=" in item]
    return dict(pairs)


def without_proxy(env):
    return {k: v for k, v in env.items() if k not in ("http_proxy", "no_proxy", "NO_PROXY")}


class StartTest(unittest.TestCase):
    def test_host_of_the_build_decides_where_songs_come_from(self):
        # A build folder of the host's choice, whose program tells what it was
        # started with.
        tmp = tempfile.TemporaryDirectory(prefix="tunvelo-start-")
        self.addCleanup(tmp.cleanup)
        program = os.path.join(tmp.name, "app", "tunvelo")
        os.makedirs(os.path.dirname(program))
        with open(program, "w") as f:
            f.write('#!/bin/sh\necho "program: ${http_proxy:-no proxy}"\n')
        os.chmod(program, 0o755)
        for host, options, line, demo in START_CASES:
            with self.subTest(host=host, options=options):
                with open(os.path.join(tmp.name, "CMakeCache.txt"), "w") as f:
                    f.write(f"TUNVELO_HOST:STRING={host}\n"
                            f"TUNVELO_PLACEHOLDER_HOST:INTERNAL={PLACEHOLDER}\n")
                result = subprocess.run([START, *options, tmp.name], env=without_proxy(os.environ),
                                        capture_output=True, text=True, timeout=120)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                lines = result.stdout.splitlines()
                self.assertEqual(lines[:-1], [line] if line else [])
                self.assertRegex(lines[-1], r"^program: http://127\.0\.0\.1:\d+/$" if demo
                                 else "^program: no proxy$")


@unittest.skipUnless(cached(BUILD_DIR, "TUNVELO_HOST") == cached(BUILD_DIR, "TUNVELO_PLACEHOLDER_HOST"),
                     "this build is configured for a real host")
class DemoTest(unittest.TestCase):
    def test_build_for_the_placeholder_plays_a_generated_song(self):
        with PulseAudio() as pulse, Desktop() as desk:
            # A desktop session's folders: its runtime folder too, without
            # which Qt warns on stderr.
            env = desk.env(dict(pulse.env(), XDG_CONFIG_HOME=os.path.join(desk.tmp, "config"),
                                XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="runtime-", dir=desk.tmp)))
            out_path, err_path = (os.path.join(desk.tmp, name) for name in ("demo.out", "demo.err"))
            with open(out_path, "w") as out, open(err_path, "w") as err:
                # What `tools/run.sh` runs once the program is built.
                demo = subprocess.Popen([START, BUILD_DIR], env=without_proxy(env), stdout=out, stderr=err,
                                        start_new_session=True)
            try:
                main = desk.wait_window("Tunvelo V2", timeout=60)
                time.sleep(0.3)  # let the window settle before input
                # The harness, its stream server and the program all run.
                helpers = children_of(demo.pid)
                self.assertEqual(len(helpers), 2, helpers)
                program = next(pid for pid in helpers
                               if os.readlink(f"/proc/{pid}/exe").endswith("/app/tunvelo"))
                program_env = environ_of(program)
                self.assertRegex(program_env["http_proxy"], r"^http://127\.0\.0\.1:\d+/$")
                server_log = program_env["TUNVELO_TEST_SERVER_LOG"]

                desk.double_click(main, *list_row_point(8))
                deadline = time.monotonic() + 30
                heard = []
                while time.monotonic() < deadline and 9 not in heard:
                    recorder = Recorder(pulse.server).start()
                    time.sleep(2)
                    recording = recorder.stop()
                    heard.append(recording.song(start=recording.time_of(len(recording.samples)) - 1.5))
                self.assertIn(9, heard, "song 9 from the demo's server")
                with open(server_log, encoding="utf-8") as f:
                    requests = [json.loads(line) for line in f if line.strip()]
                wanted = {f"http://{HOST}/Softwares/Tunvelo/live/9.mp3",
                          f"http://{HOST}:80/Softwares/Tunvelo/live/9.mp3"}
                self.assertTrue(wanted & {r["target"] for r in requests}, requests)
            finally:
                # Ctrl+C in the terminal (to all its processes): the program
                # and the server end too.
                os.killpg(demo.pid, signal.SIGINT)
                try:
                    demo.wait(15)
                except subprocess.TimeoutExpired:
                    demo.kill()
                    raise
            for pid in helpers:
                wait_for(lambda: not os.path.exists(f"/proc/{pid}"), 10, f"process {pid} to end")
            with open(out_path) as out, open(err_path) as err:
                printed = (out.read(), err.read())
            # One line on where the songs come from, and not a word more.
            self.assertEqual(printed, (f"{DEMO_LINE}: the built-in host {PLACEHOLDER} is a placeholder "
                                       "(configure TUNVELO_HOST for a real one)\n", ""))


if __name__ == "__main__":
    unittest.main()
