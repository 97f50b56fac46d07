# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The real program on a private session bus, read and steered with gdbus the
way media keys and shell widgets do: MPRIS2 properties before and while a
song plays, PlayPause silencing and resuming the real sound on the null sink,
volume and mute in step with the player's own controls both ways (with
PropertiesChanged for every change), Raise, and a second running copy (one
the first did not answer) under a name of its own.

Run without a private bus, the module runs itself again under
dbus-run-session, so it never touches the desktop's session bus."""

import os
import signal
import subprocess
import sys
import threading
import time
import unittest

if os.environ.get("TUNVELO_PRIVATE_BUS") != "1":
    os.environ["TUNVELO_PRIVATE_BUS"] = "1"
    os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv])

from desktop import HOST, list_row_point, set_up_streaming, wait_for  # noqa: E402
from gvariant_text import parse  # noqa: E402
from processes import stop_process  # noqa: E402
from sound import Recorder  # noqa: E402

NAME = "org.mpris.MediaPlayer2.tunvelo"
PATH = "/org/mpris/MediaPlayer2"
ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
APP_ID = os.environ.get("TUNVELO_APP_ID", "org.tunvelo.Tunvelo")
SONG_7 = "Barsa Dinko Teeja Ayo - 24:07 Minutes Dohari with Quelmira"
SONG_3 = "Barilai Birchanchhan Maitama"

# Client coordinates in the main window (see docs/main-window.png).
BANNER = (150, 100)
PLAY_PAUSE_BUTTON = (306, 183)
MUTE_BUTTON = (371, 183)
VOLUME_GROOVE_LEFT = (420, 183)  # left of the handle at 50: one page step down


def gdbus(*args, dest=NAME, check=True):
    result = subprocess.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", PATH,
                             *args], capture_output=True, text=True, timeout=15)
    if check and result.returncode != 0:
        raise AssertionError(f"gdbus {args}: {result.stderr.strip()}")
    return parse(result.stdout) if result.returncode == 0 else None


def get(interface, name, dest=NAME):
    return gdbus("--method", "org.freedesktop.DBus.Properties.Get", interface, name, dest=dest)[0]


def get_all(interface):
    return gdbus("--method", "org.freedesktop.DBus.Properties.GetAll", interface)[0]


def call(method, dest=NAME):
    gdbus("--method", f"{PLAYER}.{method}", dest=dest)


def bus(method, *args):
    result = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                             "--object-path", "/org/freedesktop/DBus",
                             "--method", f"org.freedesktop.DBus.{method}", *args],
                            capture_output=True, text=True, timeout=15)
    return parse(result.stdout)[0] if result.returncode == 0 else None


class Monitor:
    """`gdbus monitor` on the player's name: the PropertiesChanged it sees."""

    def __init__(self):
        self.proc = subprocess.Popen(["gdbus", "monitor", "--session", "--dest", NAME,
                                      "--object-path", PATH],
                                     stdout=subprocess.PIPE, text=True)
        self.changes = []
        self.lines = 0
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        # It prints its first lines once it has subscribed.
        wait_for(lambda: self.lines > 0, 10, "gdbus monitor to start")
        time.sleep(0.3)

    def _read(self):
        marker = "org.freedesktop.DBus.Properties.PropertiesChanged "
        for line in self.proc.stdout:
            with self.lock:
                self.lines += 1
                if marker in line:
                    interface, changed, _ = parse(line.split(marker, 1)[1])
                    self.changes.append((interface, changed))

    def saw(self, name, value):
        """Whether some PropertiesChanged on the Player interface carried name=value."""
        with self.lock:
            return any(i == PLAYER and c.get(name) == value for i, c in self.changes)

    def wait(self, name, value, timeout=10):
        wait_for(lambda: self.saw(name, value), timeout,
                 f"PropertiesChanged {name}={value!r}; seen {self.changes}")

    def stop(self):
        stop_process(self.proc)


class MprisTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.environ.get("DBUS_SESSION_BUS_ADDRESS"), "a private session bus")
        set_up_streaming(self, seconds=40)
        self.windows = set()

    def start_program(self, name):
        """Starts a copy, waits for its main window and for `name` on the bus
        ("{pid}" in it stands for the copy's process id)."""
        app = self.desk.launch(env=self.env)
        main = self.wait_main_window(app)
        name = name.format(pid=app.proc.pid)
        wait_for(lambda: bus("NameHasOwner", name), 10, f"{name} on the bus")
        time.sleep(0.3)  # let the window settle before input
        return app, main

    def wait_main_window(self, app):
        try:
            main = wait_for(lambda: next((w for w in self.desk.find_windows("Tunvelo V2")
                                          if w.id not in self.windows), None),
                            30, "a new main window")
        except AssertionError as e:
            raise AssertionError(f"{e}; program running: {app.running()}; log:\n{app.log()}") from None
        self.windows.add(main.id)
        return main

    def play(self, main, row, song):
        self.desk.double_click(main, *list_row_point(row))
        wanted = {f"http://{HOST}/Softwares/Tunvelo/live/{song}.mp3",
                  f"http://{HOST}:80/Softwares/Tunvelo/live/{song}.mp3"}
        wait_for(lambda: any(r["target"] in wanted for r in self.server.requests()), 10,
                 f"the request for song {song}")

    def listen(self, seconds=2.0):
        """Records `seconds` and tells what the last 1.5 s held: (song, rms)."""
        recorder = Recorder(self.pulse.server).start()
        time.sleep(seconds)
        recording = recorder.stop()
        start = recording.time_of(len(recording.samples)) - 1.5
        return recording.song(start=start), recording.rms(start=start)

    def hear(self, song, timeout=20):
        """Listens until `song` is heard (a loaded machine may take a while to
        start it); returns its rms."""
        deadline = time.monotonic() + timeout
        heard = []
        while time.monotonic() < deadline:
            got, rms = self.listen()
            if got == song:
                return rms
            heard.append((got, round(rms)))
        raise AssertionError(f"song {song} not heard in {timeout} s; heard {heard}")

    def test_properties_before_and_while_playing(self):
        app, main = self.start_program(NAME)

        root = get_all(ROOT)
        self.assertEqual(root["Identity"], "Tunvelo")
        self.assertEqual(root["DesktopEntry"], APP_ID)
        self.assertEqual(root["CanRaise"], True)
        player = get_all(PLAYER)
        self.assertEqual(player["PlaybackStatus"], "Stopped")
        self.assertEqual(player["Metadata"]["mpris:trackid"], "/org/mpris/MediaPlayer2/TrackList/NoTrack")
        self.assertEqual(player["Volume"], 0.5)
        self.assertEqual((player["CanPlay"], player["CanPause"], player["CanControl"]), (False, False, True))
        self.assertEqual((player["CanGoNext"], player["CanGoPrevious"], player["CanSeek"]), (False, False, False))

        self.play(main, 6, 7)
        wait_for(lambda: get(PLAYER, "PlaybackStatus") == "Playing", 10, "Playing")
        # The stream's own title comes from its tags once they are read.
        wait_for(lambda: get(PLAYER, "Metadata").get("xesam:artist") == ["Song 7"], 10,
                 "the stream's title in the metadata")
        metadata = get(PLAYER, "Metadata")
        self.assertEqual(metadata["xesam:title"], SONG_7)
        self.assertEqual(metadata["xesam:url"], f"http://{HOST}/Softwares/Tunvelo/live/7.mp3")
        self.assertEqual(metadata["mpris:trackid"], "/" + APP_ID.replace(".", "/") + "/Song/7")
        self.assertEqual((get(PLAYER, "CanPlay"), get(PLAYER, "CanPause")), (True, True))
        self.hear(7)
        self.assertGreater(get(PLAYER, "Position"), 0)
        self.assertTrue(app.running())

    def test_play_pause_pauses_and_resumes_real_audio(self):
        app, main = self.start_program(NAME)
        self.play(main, 2, 3)
        self.hear(3)

        call("PlayPause")
        wait_for(lambda: get(PLAYER, "PlaybackStatus") == "Paused", 10, "Paused")
        time.sleep(0.5)
        song, rms = self.listen()
        self.assertIsNone(song)
        self.assertLess(rms, 50, "silence while paused")

        call("PlayPause")
        wait_for(lambda: get(PLAYER, "PlaybackStatus") == "Playing", 10, "Playing again")
        self.hear(3)
        self.assertEqual(get(PLAYER, "Metadata")["xesam:title"], SONG_3)

        call("Stop")
        wait_for(lambda: get(PLAYER, "PlaybackStatus") == "Stopped", 10, "Stopped")
        call("Play")
        wait_for(lambda: get(PLAYER, "PlaybackStatus") == "Playing", 10, "Playing after Stop")
        self.hear(3)
        self.assertTrue(app.running())

    def test_volume_and_mute_in_step_with_the_controls(self):
        app, main = self.start_program(NAME)
        monitor = Monitor()
        self.addCleanup(monitor.stop)
        self.play(main, 4, 5)
        monitor.wait("PlaybackStatus", "Playing")
        loud = self.hear(5)

        # From the bus to the player: a lower volume is quieter, 0 is silence,
        # and a volume above 0 brings the sound back.
        gdbus("--method", "org.freedesktop.DBus.Properties.Set", PLAYER, "Volume", "<0.35>")
        monitor.wait("Volume", 0.35)
        quiet = self.hear(5)
        self.assertLess(quiet, loud * 0.75)
        gdbus("--method", "org.freedesktop.DBus.Properties.Set", PLAYER, "Volume", "<0.0>")
        monitor.wait("Volume", 0.0)
        self.assertIsNone(self.listen()[0], "volume 0 mutes")
        gdbus("--method", "org.freedesktop.DBus.Properties.Set", PLAYER, "Volume", "<0.5>")
        monitor.wait("Volume", 0.5)
        self.hear(5)

        # From the player's controls to the bus.
        monitor.changes.clear()
        self.desk.click(main, *MUTE_BUTTON)
        monitor.wait("Volume", 0.0)
        self.assertEqual(get(PLAYER, "Volume"), 0.0)
        self.assertIsNone(self.listen()[0], "the mute button silences")
        self.desk.click(main, *MUTE_BUTTON)
        monitor.wait("Volume", 0.5)
        self.desk.click(main, *VOLUME_GROOVE_LEFT)
        monitor.wait("Volume", 0.4)
        self.assertEqual(get(PLAYER, "Volume"), 0.4)

        # The player's play/pause button reaches the bus as well.
        monitor.changes.clear()
        self.desk.click(main, *PLAY_PAUSE_BUTTON)
        monitor.wait("PlaybackStatus", "Paused")
        self.assertEqual(get(PLAYER, "PlaybackStatus"), "Paused")
        self.assertTrue(app.running())

    def test_raise_brings_up_the_main_window(self):
        app, main = self.start_program(NAME)
        self.desk.click(main, *BANNER)
        about = self.desk.wait_window("About Tunvelo V2")

        def stacking():
            out = self.desk.run(["xwininfo", "-root", "-children"]).stdout
            ids = [int(line.split()[0], 16) for line in out.splitlines()
                   if line.strip().startswith("0x")]
            return ids.index(main.id), ids.index(about.id)

        # xwininfo lists the root's children from the top down.
        wait_for(lambda: stacking()[1] < stacking()[0], 5, "About above the main window")
        gdbus("--method", f"{ROOT}.Raise")
        wait_for(lambda: stacking()[0] < stacking()[1], 5, "the main window above About")
        self.assertTrue(app.running())

    def test_second_copy_takes_an_instance_name(self):
        # A second launch normally hands over to the first copy and ends
        # (e2e_instance). It runs as a copy of its own when the first does not
        # answer: stopped here, as a hung copy would be.
        first, _ = self.start_program(NAME)
        self.assertEqual(bus("GetConnectionUnixProcessID", APP_ID), first.proc.pid)
        first.proc.send_signal(signal.SIGSTOP)
        try:
            second, second_main = self.start_program(NAME + ".instance{pid}")
        finally:
            first.proc.send_signal(signal.SIGCONT)
        instance = f"{NAME}.instance{second.proc.pid}"
        self.assertEqual(bus("GetConnectionUnixProcessID", NAME), first.proc.pid)
        self.assertEqual(bus("GetConnectionUnixProcessID", instance), second.proc.pid)
        self.assertEqual(bus("GetConnectionUnixProcessID", APP_ID), first.proc.pid)
        # The resumed first copy takes the late call and comes to the front:
        # move the second copy's window clear of it before clicking.
        self.desk.run(["xdotool", "windowmove", "--sync", str(second_main.id), "0", "0"])
        time.sleep(0.3)

        # Each name steers its own copy.
        self.play(second_main, 6, 7)
        wait_for(lambda: get(PLAYER, "PlaybackStatus", dest=instance) == "Playing", 10,
                 "the second copy playing")
        self.assertEqual(get(PLAYER, "PlaybackStatus"), "Stopped")


if __name__ == "__main__":
    unittest.main()
