# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The real program in a Wayland session: Weston's headless compositor, with
and without XWayland.

With XWayland (both WAYLAND_DISPLAY and DISPLAY set) the program runs on X11,
where every window setting holds: its windows are read through the X server.
With Wayland only it runs on Wayland, makes no X11 call, and its windows are
read through the accessibility bus (AT-SPI): the splash hands over to the main
window, which then lives on and answers the media controls."""

import os
import re
import subprocess
import time
import unittest

import accessibility as a11y
from desktop import Desktop, wait_for
from processes import stop_process

MPRIS_NAME = "org.mpris.MediaPlayer2.tunvelo"
DEBUG_RULES = "tunvelo.*.debug=true"

class WestonDesktop(Desktop):
    """Weston's headless compositor in place of Xvfb, with its own session
    bus; with xwayland, its X server is the desktop's X display."""

    def __init__(self, xwayland):
        super().__init__()
        self.xwayland = xwayland
        self.weston = None
        self.socket = None

    def __enter__(self):
        runtime = os.path.join(self.tmp, "weston-runtime")
        os.mkdir(runtime, 0o700)
        log_path = os.path.join(self.tmp, "weston.log")
        if self.xwayland:
            # Where X servers put their sockets; Xwayland does not make it.
            if not os.path.isdir("/tmp/.X11-unix"):
                os.makedirs("/tmp/.X11-unix", exist_ok=True)
                os.chmod("/tmp/.X11-unix", 0o1777)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env["XDG_RUNTIME_DIR"] = runtime
        self.weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--socket=tunvelo-test", "--width=1280",
             "--height=1024", "--idle-time=0", f"--log={log_path}",
             *(["--xwayland"] if self.xwayland else [])],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # An absolute WAYLAND_DISPLAY reaches the socket whatever the client's
        # XDG_RUNTIME_DIR.
        self.socket = os.path.join(runtime, "tunvelo-test")
        wait_for(lambda: os.path.exists(self.socket) or self.weston.poll() is not None, 15,
                 "Weston's socket")
        if self.weston.poll() is not None:
            raise RuntimeError(f"Weston ended: {self.read(log_path)}")
        if self.xwayland:
            def display():
                m = re.search(r"xserver listening on display (:\d+)", self.read(log_path))
                return m and m.group(1)
            self.display = wait_for(display, 15, "Weston's X display")
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.bus_address = self.bus.stdout.readline().strip()
        if not self.bus_address:
            raise RuntimeError("dbus-daemon did not start")
        return self

    @staticmethod
    def read(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def __exit__(self, *exc):
        for app in self.apps:
            app.stop()
        self.apps = []
        if self.weston:
            stop_process(self.weston, timeout=10)
        super().__exit__(*exc)

    def env(self, extra=None):
        env = super().env()
        env["WAYLAND_DISPLAY"] = self.socket
        if not self.display:
            env.pop("DISPLAY", None)
        env.update(extra or {})
        return env


class WaylandTest(unittest.TestCase):
    def start(self, xwayland):
        self.desk = WestonDesktop(xwayland).__enter__()
        self.addCleanup(self.desk.__exit__, None, None, None)
        return self.desk.launch(env={"QT_LOGGING_RULES": DEBUG_RULES, **a11y.ACCESSIBLE_ENV})

    def wait_logged(self, app, text, timeout=30):
        wait_for(lambda: text in app.log() or not app.running(), timeout, repr(text))
        self.assertIn(text, app.log())

    def test_with_xwayland_the_program_runs_on_x11(self):
        app = self.start(xwayland=True)
        main = self.desk.wait_window("Tunvelo V2")
        self.wait_logged(app, "shown: Tunvelo V2 on xcb")
        # The program's own X11 window settings are made (a close button
        # only); what Weston's X window manager keeps of its state is Weston's.
        self.assertEqual(main.prop("_MOTIF_WM_HINTS"), "0x3, 0x24, 0xa, 0x0, 0x0")

        self.desk.close(main)
        code = app.wait_exit(10)
        self.assertEqual(code, 0, f"the program's last words:\n{app.log()[-4000:]}")

    def test_on_wayland_only_the_windows_show_and_work(self):
        app = self.start(xwayland=False)
        # The splash, then the main window in its place.
        self.wait_logged(app, "shown: Tunvelo Startup on wayland")

        def frames():
            return {f["name"]: f["showing"] for f in a11y.frames(self.desk, app.proc.pid)}

        wait_for(lambda: frames().get("Tunvelo V2"), 30, "the main window on the accessibility bus")
        wait_for(lambda: "Tunvelo Startup" not in frames(), 10, "the splash window to go")
        self.wait_logged(app, "shown: Tunvelo V2 on wayland")

        # The media controls reach it; Raise is a request the compositor may
        # refuse, never a failure.
        name = f"{MPRIS_NAME}.instance{app.proc.pid}"
        for candidate in (MPRIS_NAME, name):
            result = self.desk.run(["gdbus", "call", "--session", "--dest", candidate,
                                    "--object-path", "/org/mpris/MediaPlayer2", "--method",
                                    "org.mpris.MediaPlayer2.Raise"], check=False)
            if result.returncode == 0:
                break
        self.assertEqual(result.returncode, 0, result.stderr)
        time.sleep(0.5)
        self.assertTrue(app.running(), app.log())
        self.assertEqual(frames(), {"Tunvelo V2": True})

        log = app.log()
        self.assertNotRegex(log, r"(?i)xcb|could not connect to display|QXcb")
        # Nothing can close a window on a headless compositor without input
        # (closing ends the program with 0 in the XWayland case); the clean-up
        # ends this one.


if __name__ == "__main__":
    unittest.main()
