"""The real program under a real window manager (Openbox on Xvfb): how the
window manager treats its windows, which window it makes active, and closing
through it."""

import re
import time
import unittest

from desktop import SCREEN, Desktop, wait_for

BANNER = (150, 100)  # a point on the main window's banner, client coordinates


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


if __name__ == "__main__":
    unittest.main()
