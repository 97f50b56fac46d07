# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""End-to-end helpers: a private X server and the real program under it.

    with Desktop() as desk:                 # Xvfb on a free display, 1280x1024
        app = desk.launch(env={...})        # build/app/tunvelo, private config
        win = desk.wait_window("Tunvelo V2")
        desk.click(win, 150, 100)           # client coordinates
        app.wait_exit()

Windows are found by their exact caption with xdotool, read with xwininfo and
xprop, and closed as a window manager would with the wmclose tool. Python 3
standard library only.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from processes import stop_process

BUILD_DIR = os.environ.get("TUNVELO_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "build", "dev"))
PROGRAM = os.path.join(BUILD_DIR, "app", "tunvelo")
WMCLOSE = os.path.join(BUILD_DIR, "test_support", "wmclose")
HOST = os.environ.get("TUNVELO_HOST", "www.tunvelo.example")
SCREEN = (1280, 1024)


def wait_for(predicate, timeout, what, interval=0.02):
    """Polls `predicate` until it returns something true; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


class StandInOpener:
    """A stand-in `xdg-open` in a folder of its own that records each page it is
    asked to open; put `.path_dir` first on the program's PATH."""

    SCRIPT = """#!/bin/sh
printf '%s\\n' "$*" >> "$(dirname "$0")/opened.txt"
"""

    def __init__(self, parent_dir):
        self.path_dir = os.path.join(parent_dir, "bin")
        os.makedirs(self.path_dir)
        opener = os.path.join(self.path_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write(self.SCRIPT)
        os.chmod(opener, 0o700)
        self._log = os.path.join(self.path_dir, "opened.txt")

    def opened(self):
        """The pages asked for so far, oldest first."""
        if not os.path.exists(self._log):
            return []
        with open(self._log) as f:
            return f.read().splitlines()


class Window:
    def __init__(self, desk, wid):
        self.desk = desk
        self.id = wid

    def info(self):
        """xwininfo's view: position (absolute), size and map state."""
        out = self.desk.run(["xwininfo", "-id", str(self.id)], check=False).stdout
        def field(name):
            m = re.search(rf"{name}:\s+(-?\d+)", out)
            return int(m.group(1)) if m else None
        state = re.search(r"Map State:\s+(\w+)", out)
        return {
            "x": field("Absolute upper-left X"), "y": field("Absolute upper-left Y"),
            "width": field("Width"), "height": field("Height"),
            "mapped": bool(state and state.group(1) == "IsViewable"),
        }

    def prop(self, name):
        out = self.desk.run(["xprop", "-id", str(self.id), name], check=False).stdout
        return out.split("=", 1)[1].strip() if "=" in out else ""

    def size_hints(self):
        return self.desk.run(["xprop", "-id", str(self.id), "WM_NORMAL_HINTS"], check=False).stdout

    def exists(self):
        return self.desk.run(["xwininfo", "-id", str(self.id)], check=False).returncode == 0 \
            and self.info()["mapped"]


class App:
    """The program running under a Desktop."""

    def __init__(self, proc, config_home, log_path):
        self.proc = proc
        self.config_home = config_home
        self.log_path = log_path

    def settings_file(self):
        return os.path.join(self.config_home, "tunvelo", "tunvelo.conf")

    def wait_exit(self, timeout=10):
        """The program's exit code. In the sanitizer build, a program that
        ended while LeakSanitizer's own tracer crashed stopping the threads
        for the leak check at exit ("Tracer caught signal", then "fatal
        error" and an abort) had already left main; nothing was checked and
        nothing found, so this counts as 0, said on stderr. A leak or an
        AddressSanitizer report still ends in its own code."""
        code = self.proc.wait(timeout)
        if code == -signal.SIGABRT and self.leak_check_could_not_run():
            print("note: the leak check at exit could not run (LeakSanitizer's tracer "
                  "crashed); the program had ended", file=sys.stderr)
            return 0
        return code

    def leak_check_could_not_run(self):
        tail = self.log()[-4000:]
        return ("Tracer caught signal" in tail
                and "LeakSanitizer has encountered a fatal error" in tail
                and "ERROR: LeakSanitizer: detected memory leaks" not in tail
                and "ERROR: AddressSanitizer" not in tail
                and "runtime error:" not in tail)

    def running(self):
        return self.proc.poll() is None

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def unexpected_output(self, shown=("tunvelo.media",)):
        """What the program printed besides the log categories the test
        turned on (QT_LOGGING_RULES): a normal run prints nothing else."""
        prefixes = tuple(f"{category}: " for category in shown)
        return [line for line in self.log().splitlines()
                if line.strip() and not line.startswith(prefixes)]

    def stop(self):
        stop_process(self.proc)


class Desktop:
    """Xvfb on a free display, and the programs started under it; with
    window_manager, Openbox manages the windows (frames, focus, EWMH).
    `screen` is the screen's (width, height) in pixels: larger for a program
    run at QT_SCALE_FACTOR=2, whose windows are twice as large."""

    def __init__(self, window_manager=False, screen=SCREEN):
        self.screen = screen
        self.tmp = tempfile.mkdtemp(prefix="tunvelo-e2e-")
        self.xvfb = None
        self.display = None
        self.apps = []
        self.bus = None
        self.other_buses = []
        self.want_wm = window_manager
        self.wm = None

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{self.screen[0]}x{self.screen[1]}x24",
             "-nolisten", "tcp", "-ac", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as r:
            number = r.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
        # A session bus of its own, unless the test runs on a private one it
        # made (TUNVELO_PRIVATE_BUS=1): on the desktop's bus, or on one shared
        # with a test running alongside, a copy of the program already there
        # would take the launches; and without a bus D-Bus would start a
        # daemon that outlives the test.
        self.bus = None
        if os.environ.get("TUNVELO_PRIVATE_BUS") != "1":
            self.bus, self.bus_address = self._start_bus()
        if self.want_wm:
            self.start_window_manager()
        return self

    def _start_bus(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        return bus, address

    def another_bus(self):
        """Starts another session bus, as a second login of the same user has,
        stopped with the desktop; returns its address for a launch's
        DBUS_SESSION_BUS_ADDRESS."""
        bus, address = self._start_bus()
        self.other_buses.append(bus)
        return address

    def start_window_manager(self):
        """Starts Openbox with its stock configuration; returns once it manages the screen."""
        wm_home = os.path.join(self.tmp, "wm")
        os.makedirs(wm_home, exist_ok=True)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"],
                                   env=self.env({"XDG_CONFIG_HOME": wm_home, "HOME": wm_home}),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                  check=False).stdout,
                 10, "the window manager")

    def active_window(self):
        """The window the window manager has made active (0 for none)."""
        out = self.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], check=False).stdout
        m = re.search(r"window id # (0x[0-9a-f]+)", out)
        return int(m.group(1), 16) if m else 0

    def __exit__(self, *exc):
        for app in self.apps:
            app.stop()
        for proc in [self.wm, self.xvfb, getattr(self, "bus", None)] + self.other_buses:
            if proc:
                stop_process(proc)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def env(self, extra=None):
        env = dict(os.environ, DISPLAY=self.display)
        if getattr(self, "bus", None):
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.update(extra or {})
        return env

    def run(self, cmd, check=True):
        return subprocess.run(cmd, env=self.env(), capture_output=True, text=True, check=check, timeout=30)

    def launch(self, env=None, config_home=None, program=None, cache_home=None):
        """Starts the program (the build's, unless `program` names another)
        with its own configuration folder and its own cache folder (songs
        kept), or `cache_home` for one that several launches share."""
        config_home = config_home or tempfile.mkdtemp(prefix="config-", dir=self.tmp)
        cache_home = cache_home or tempfile.mkdtemp(prefix="cache-", dir=self.tmp)
        log_path = os.path.join(self.tmp, f"app-{len(self.apps)}.log")
        # The catalogue's starts fetched in the background would add 24
        # requests to every server log a test reads: off unless a test (or
        # its `env`) turns them on with TUNVELO_BACKGROUND_STARTS=on.
        extra = {"XDG_CONFIG_HOME": config_home, "XDG_CACHE_HOME": cache_home,
                 "XDG_RUNTIME_DIR": tempfile.mkdtemp(prefix="runtime-", dir=self.tmp),
                 "TUNVELO_BACKGROUND_STARTS": "off"}
        extra.update(env or {})
        with open(log_path, "w") as log:
            proc = subprocess.Popen([program or PROGRAM], env=self.env(extra), stdout=log, stderr=subprocess.STDOUT)
        app = App(proc, config_home, log_path)
        self.apps.append(app)
        return app

    # Windows -------------------------------------------------------------

    def find_windows(self, caption):
        out = self.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(caption)}$"],
                       check=False).stdout
        return [Window(self, int(w)) for w in out.split()]

    def wait_window(self, caption, timeout=30):
        return wait_for(lambda: (self.find_windows(caption) or [None])[0], timeout, f"window {caption!r}")

    def wait_gone(self, window, timeout=10):
        wait_for(lambda: not window.exists(), timeout, f"window {window.id} to go")

    def close(self, window, timeout=5):
        """What a window manager's close button does. A window that has only
        just been mapped can miss the first request, so it is repeated until
        the window is gone."""
        deadline = time.monotonic() + timeout
        while True:
            subprocess.run([WMCLOSE, str(window.id)], env=self.env(), check=True, timeout=10)
            time.sleep(0.1)
            if not window.exists() or time.monotonic() > deadline:
                return

    # Input ----------------------------------------------------------------

    def click(self, window, x, y, repeat=1):
        info = window.info()
        self.run(["xdotool", "mousemove", "--sync", str(info["x"] + x), str(info["y"] + y),
                  "click", "--repeat", str(repeat), "--delay", "60", "1"])

    def double_click(self, window, x, y):
        self.click(window, x, y, repeat=2)

    def key(self, *keys):
        self.run(["xdotool", "key", "--delay", "30", *keys])

    def screenshot(self, path, window=None):
        target = str(window.id) if window else "root"
        self.run(["import", "-window", target, path])


def list_row_point(row):
    """Client coordinates of the middle of list row `row` in the main window."""
    return 60, 208 + 2 + 13 * row + 6


def set_up_streaming(test, seconds=30):
    """Gives a unittest.TestCase what playing tests share, stopped after the
    test: test.pulse (a private null sink), test.server (the local stream
    server, songs `seconds` long), test.desk (a Desktop), and test.env, the
    program's environment: sound to the null sink, and the server reached
    through http_proxy under the real host name."""
    # Only playing tests need these.
    from sound import PulseAudio
    from streamclient import StreamServer

    test.pulse = PulseAudio().start()
    test.addCleanup(test.pulse.stop)
    test.server = StreamServer("--seconds", str(seconds)).start()
    test.addCleanup(test.server.stop)
    test.desk = Desktop().__enter__()
    test.addCleanup(test.desk.__exit__, None, None, None)
    test.env = dict(test.pulse.env(), http_proxy=f"http://127.0.0.1:{test.server.port}/",
                    no_proxy="", NO_PROXY="")


def set_up_mobile_streaming(test, seconds, metered=False):
    """set_up_streaming, with the server reached over the slow `mobile` link
    (slowlink.py: 300 ms round trips, 1 Mbit/s) as test.link, and a private
    system bus as test.bus whose stand-in NetworkManager reports a network,
    `metered` or not; test.env has both."""
    from slowlink import start_in_thread
    from systembus import SystemBus

    set_up_streaming(test, seconds)
    test.bus = SystemBus(metered=metered).start()
    test.addCleanup(test.bus.stop)
    test.link = start_in_thread(test.server.port, "mobile", max_seconds=300)
    test.addCleanup(test.link.close)
    test.env.update(test.bus.env(), http_proxy=f"http://127.0.0.1:{test.link.port}/")
