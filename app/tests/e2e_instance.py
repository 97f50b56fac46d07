# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""One running copy per session: a second launch under the same session bus
brings the first copy's main window to the front and ends at once, whatever
state the first copy's windows are in (under Openbox, which tells the active
window); the first copy keeps playing alone; copies launched together leave
one; a first copy that does not answer does not keep the user from a player.
(Without a session bus every launch is its own copy: e2e_startup.)"""

import signal
import time
import unittest

from desktop import Desktop, list_row_point, set_up_streaming, wait_for
from sound import Recorder

MAIN = "Tunvelo V2"
ABOUT = "About Tunvelo V2"
SPLASH = "Tunvelo Startup"
BANNER = (150, 100)  # a point on the main window's banner, client coordinates
# A second launch does little more than connect to X and the bus; only a hang
# takes this long.
EXIT_BOUND = 10


class LaunchMixin:
    def launch_second(self, env=None):
        """Launches another copy and returns its exit code and how long it ran."""
        began = time.monotonic()
        app = self.desk.launch(env=env)
        code = app.wait_exit(EXIT_BOUND)
        return code, time.monotonic() - began, app

    def main_windows(self):
        return self.desk.find_windows(MAIN)

    def stacking(self):
        """Mapped top-level window ids, topmost first (xwininfo lists the root's
        children from the top down)."""
        out = self.desk.run(["xwininfo", "-root", "-children"]).stdout
        return [int(line.split()[0], 16) for line in out.splitlines()
                if line.strip().startswith("0x")]


class UnderWindowManagerTest(LaunchMixin, unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(window_manager=True).__enter__()
        self.addCleanup(self.desk.__exit__, None, None, None)

    def wait_active(self, window, what):
        wait_for(lambda: self.desk.active_window() == window.id, 5,
                 f"{what} to be the active window (active: {self.desk.active_window()})")

    def assert_second_launch_ends(self, log):
        code, took, second = self.launch_second()
        self.assertEqual(code, 0, second.log())
        log.append(round(took, 2))

    def test_second_launch_brings_the_main_window_up_in_every_state(self):
        first = self.desk.launch()
        main = self.desk.wait_window(MAIN)
        self.wait_active(main, "the main window")
        took = []

        with self.subTest("behind the About window"):
            self.desk.click(main, *BANNER)
            about = self.desk.wait_window(ABOUT)
            self.wait_active(about, "the About window")
            self.assert_second_launch_ends(took)
            self.wait_active(main, "the main window")
            self.assertEqual([w.id for w in self.main_windows()], [main.id])
            self.assertTrue(about.exists(), "the About window stays open")

        with self.subTest("minimised"):
            self.desk.run(["xdotool", "windowminimize", "--sync", str(main.id)])
            wait_for(lambda: not main.exists(), 5, "the main window to be minimised")
            self.assert_second_launch_ends(took)
            wait_for(main.exists, 5, "the main window back on the screen")
            self.wait_active(main, "the restored main window")
            self.assertNotIn("_NET_WM_STATE_HIDDEN", main.prop("_NET_WM_STATE"))

        with self.subTest("closed while the About window is open"):
            self.desk.run(["wmctrl", "-i", "-c", hex(main.id)])
            self.desk.wait_gone(main)
            self.assertTrue(first.running())
            self.assert_second_launch_ends(took)
            # As a person launching the program expects: a main window,
            # built afresh, in front.
            fresh = self.desk.wait_window(MAIN, timeout=10)
            self.assertNotEqual(fresh.id, main.id)
            self.wait_active(fresh, "the new main window")
            self.assertEqual(len(self.main_windows()), 1)
            self.assertEqual(len(self.desk.find_windows(ABOUT)), 1)

        self.assertTrue(first.running())
        print(f"second launch, start to exit: {took} s")

    def test_second_launch_during_the_splash_leaves_one_main_window(self):
        first = self.desk.launch()
        self.desk.wait_window(SPLASH)
        code, _, second = self.launch_second()
        self.assertEqual(code, 0, second.log())
        main = self.desk.wait_window(MAIN, timeout=10)
        self.wait_active(main, "the main window")
        time.sleep(0.5)  # a second main window would be mapped by now
        self.assertEqual(len(self.main_windows()), 1)
        self.assertEqual(self.desk.find_windows(SPLASH), [])
        self.assertTrue(first.running())

    def test_copies_launched_together_leave_one(self):
        copies = [self.desk.launch() for _ in range(3)]
        wait_for(lambda: sum(not c.running() for c in copies) == 2, 20,
                 "all but one copy to end")
        survivor = next(c for c in copies if c.running())
        self.assertEqual([c.proc.returncode for c in copies if c is not survivor], [0, 0],
                         [c.log() for c in copies])
        main = self.desk.wait_window(MAIN, timeout=10)
        self.assertEqual(main.prop("_NET_WM_PID"), str(survivor.proc.pid))
        time.sleep(0.5)
        self.assertEqual(len(self.main_windows()), 1)


class WhilePlayingTest(LaunchMixin, unittest.TestCase):
    def setUp(self):
        set_up_streaming(self, seconds=30)

    def test_first_copy_keeps_playing_alone_and_comes_to_the_front(self):
        first = self.desk.launch(env=self.env)
        main = self.desk.wait_window(MAIN)
        time.sleep(0.3)  # let the window settle before input
        self.desk.double_click(main, *list_row_point(4))
        self.desk.click(main, *BANNER)
        about = self.desk.wait_window(ABOUT)
        wait_for(lambda: self.stacking().index(about.id) < self.stacking().index(main.id), 5,
                 "the About window above the main window")

        recorder = Recorder(self.pulse.server).start()
        code, _, second = self.launch_second(env=self.env)
        self.assertEqual(code, 0, second.log())
        wait_for(lambda: self.stacking().index(main.id) < self.stacking().index(about.id), 5,
                 "the main window above the About window")
        time.sleep(3.0)
        recording = recorder.stop()
        end = recording.time_of(len(recording.samples))
        self.assertEqual(recording.song(start=end - 1.5), 5)
        self.assertEqual([w.id for w in self.main_windows()], [main.id])
        self.assertTrue(first.running())

    def test_a_first_copy_that_does_not_answer_does_not_keep_the_user_waiting(self):
        # A hung first copy (stopped here): the second waits a bounded time
        # for its answer, then runs as it would without a bus.
        first = self.desk.launch(env=self.env)
        main = self.desk.wait_window(MAIN)
        first.proc.send_signal(signal.SIGSTOP)
        self.addCleanup(lambda: first.running() and first.proc.send_signal(signal.SIGCONT))
        began = time.monotonic()
        second = self.desk.launch(env=self.env)
        second_main = wait_for(lambda: next((w for w in self.main_windows() if w.id != main.id), None),
                               30, "the second copy's main window")
        print(f"second copy's main window after {time.monotonic() - began:.2f} s")
        self.assertEqual(second_main.prop("_NET_WM_PID"), str(second.proc.pid))
        self.assertIn("did not answer", second.log())
        first.proc.send_signal(signal.SIGCONT)
        self.assertTrue(first.running() and second.running())


if __name__ == "__main__":
    unittest.main()
