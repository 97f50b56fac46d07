# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The real program under a real window manager (Openbox on Xvfb): how the
window manager treats its windows, which window it makes active, minimising
and bringing a window back, placement at twice the scale, and closing through
it."""

import re
import time
import unittest

from desktop import SCREEN, Desktop, wait_for

BANNER = (150, 100)  # a point on the main window's banner, client coordinates
MPRIS_NAME = "org.mpris.MediaPlayer2.tunvelo"


def allowed_actions(window):
    return {a.strip() for a in window.prop("_NET_WM_ALLOWED_ACTIONS").split(",")}


def outer_rect(window):
    """The window with its frame: (x, y, width, height) on the screen."""
    info = window.info()
    left, right, top, bottom = [int(v) for v in window.prop("_NET_FRAME_EXTENTS").split(",")]
    return (info["x"] - left, info["y"] - top,
            info["width"] + left + right, info["height"] + top + bottom)


def centred(rect):
    x, y, width, height = rect
    return (x, y) == ((SCREEN[0] - width) // 2, (SCREEN[1] - height) // 2)


class WindowManagerTest(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(window_manager=True).__enter__()
        self.addCleanup(self.desk.__exit__, None, None, None)

    def start_program(self):
        app = self.desk.launch()
        main = self.desk.wait_window("Tunvelo V2")
        self.wait_active(main)
        return app, main

    def wait_active(self, window):
        wait_for(lambda: self.desk.active_window() == window.id, 5,
                 f"window {window.id} to be the active one")

    def top_window(self):
        """The topmost managed window, from the window manager's stacking list."""
        out = self.desk.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], check=False).stdout
        ids = re.findall(r"0x[0-9a-f]+", out)
        return int(ids[-1], 16) if ids else 0

    def wm_close(self, window):
        """Closes a window the way its close button does: a request to the window manager."""
        self.desk.run(["wmctrl", "-i", "-c", hex(window.id)])

    def minimise(self, window):
        self.desk.run(["xdotool", "windowminimize", str(window.id)])
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" in window.prop("_NET_WM_STATE"), 5,
                 f"window {window.id} minimised")

    def assert_in_taskbar_while_minimised(self, window):
        """Minimised, the window is listed in the taskbar and pager, so it can be found again."""
        wait_for(lambda: "SKIP" not in window.prop("_NET_WM_STATE"), 5,
                 f"window {window.id} in the taskbar while minimised")
        self.assertIn("_NET_WM_STATE_HIDDEN", window.prop("_NET_WM_STATE"))
        self.assertFalse(window.info()["mapped"])

    def assert_out_of_taskbar_when_shown(self, window):
        wait_for(lambda: window.info()["mapped"], 5, f"window {window.id} shown again")
        wait_for(lambda: {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}
                 <= {s.strip() for s in window.prop("_NET_WM_STATE").split(",")}, 5,
                 f"window {window.id} out of the taskbar and pager again")
        self.assertNotIn("_NET_WM_STATE_HIDDEN", window.prop("_NET_WM_STATE"))

    def mpris_raise(self, app):
        """Raise over the session bus, on whichever name this copy took."""
        for name in (f"{MPRIS_NAME}.instance{app.proc.pid}", MPRIS_NAME):
            result = self.desk.run(["gdbus", "call", "--session", "--dest", name, "--object-path",
                                    "/org/mpris/MediaPlayer2", "--method",
                                    "org.mpris.MediaPlayer2.Raise"], check=False)
            if result.returncode == 0:
                return
        self.fail(f"Raise over MPRIS: {result.stderr}")

    def test_main_window_is_a_fixed_tool_window_without_taskbar_entry(self):
        app, main = self.start_program()
        # The window manager keeps the states it was asked for.
        state = main.prop("_NET_WM_STATE")
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)
        self.assertIn("_NET_WM_STATE_SKIP_PAGER", state)
        actions = allowed_actions(main)
        self.assertTrue({"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE"} <= actions, actions)
        self.assertFalse({"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                          "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_FULLSCREEN"} & actions,
                         actions)
        info = main.info()
        self.assertEqual((info["width"], info["height"]), (618, 530))
        # The whole window, caption bar and borders included, is centred.
        outer = outer_rect(main)
        self.assertGreater(outer[3], info["height"], "the window manager gave it a caption")
        self.assertTrue(centred(outer), (outer, info))

        self.wm_close(main)
        self.assertEqual(app.wait_exit(10), 0)

    def test_about_window_comes_to_the_front_and_outlives_the_main_window(self):
        app, main = self.start_program()
        self.desk.click(main, *BANNER)
        about = self.desk.wait_window("About Tunvelo V2")
        self.wait_active(about)
        self.assertIn("_NET_WM_ACTION_RESIZE", allowed_actions(about))
        self.assertTrue(centred(outer_rect(about)), outer_rect(about))
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", about.prop("_NET_WM_STATE"))

        # The person goes back to the main window, then asks for the About
        # window again: the same window comes to the front and is active.
        self.desk.run(["wmctrl", "-i", "-a", hex(main.id)])
        self.wait_active(main)
        wait_for(lambda: self.top_window() == main.id, 5, "the main window on top")
        self.desk.click(main, *BANNER)
        self.wait_active(about)
        wait_for(lambda: self.top_window() == about.id, 5, "the About window on top")
        self.assertEqual([w.id for w in self.desk.find_windows("About Tunvelo V2")], [about.id])

        # Closing the main window leaves the About window and the program.
        self.wm_close(main)
        self.desk.wait_gone(main)
        time.sleep(0.5)
        self.assertTrue(app.running())
        self.assertTrue(about.exists())
        self.wm_close(about)
        self.assertEqual(app.wait_exit(10), 0)

    def test_a_minimised_window_is_in_the_taskbar_until_it_is_back(self):
        app, main = self.start_program()
        self.desk.click(main, *BANNER)
        about = self.desk.wait_window("About Tunvelo V2")
        self.wait_active(about)
        for window in (main, about):
            with self.subTest(window=window.id):
                self.minimise(window)
                self.assert_in_taskbar_while_minimised(window)
                # Brought back as a taskbar would: the window manager activates it.
                self.desk.run(["wmctrl", "-i", "-a", hex(window.id)])
                self.assert_out_of_taskbar_when_shown(window)
                self.wait_active(window)

        # A second minimise and restore works alike.
        self.minimise(about)
        self.assert_in_taskbar_while_minimised(about)
        self.desk.run(["xdotool", "windowactivate", str(about.id)])
        self.assert_out_of_taskbar_when_shown(about)

        # Media controls' Raise brings a minimised main window back, too.
        self.minimise(main)
        self.assert_in_taskbar_while_minimised(main)
        self.mpris_raise(app)
        self.assert_out_of_taskbar_when_shown(main)
        self.wait_active(main)

        self.wm_close(about)
        self.wm_close(main)
        self.assertEqual(app.wait_exit(10), 0)

    def test_windows_larger_than_the_screen_at_twice_the_scale_stay_on_it(self):
        # At 2x the main window (618x530) is too high and the About window
        # (714x159) too wide for 1280x1024: along that axis the frame starts at
        # the screen's edge (the About window was at x = -74), along the other
        # it is centred.
        app = self.desk.launch(env={"QT_SCALE_FACTOR": "2"})
        main = self.desk.wait_window("Tunvelo V2")
        self.wait_active(main)
        self.desk.click(main, *BANNER)
        about = self.desk.wait_window("About Tunvelo V2")
        self.wait_active(about)
        for window, size in ((main, (1236, 1060)), (about, (1428, 318))):
            info = window.info()
            self.assertEqual((info["width"], info["height"]), size)
            x, y, width, height = outer_rect(window)
            for start, extent, screen in ((x, width, SCREEN[0]), (y, height, SCREEN[1])):
                if extent > screen:  # at the edge; an odd border rounds inwards
                    self.assertIn(start, (0, 1), (window.id, outer_rect(window)))
                else:  # centred, give or take the rounding of a logical pixel
                    self.assertLessEqual(abs(start - (screen - extent) // 2), 2,
                                         (window.id, outer_rect(window)))
        self.wm_close(about)
        self.wm_close(main)
        self.assertEqual(app.wait_exit(10), 0)


if __name__ == "__main__":
    unittest.main()
