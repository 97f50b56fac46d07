# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The real program under Xvfb: the About window and the web links, with a
stand-in xdg-open first on PATH that records what it was asked to open."""

import os
import time
import unittest

from desktop import Desktop, HOST, SCREEN, StandInOpener, wait_for


class AboutTest(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop().__enter__()
        self.addCleanup(self.desk.__exit__, None, None, None)
        self.opener = StandInOpener(self.desk.tmp)
        self.bin = self.opener.path_dir

    def opened(self):
        return self.opener.opened()

    def start_program(self, path=None):
        app = self.desk.launch(env={"PATH": path or f"{self.bin}:/usr/bin:/bin"})
        main = self.desk.wait_window("Tunvelo V2")
        time.sleep(0.3)
        return app, main

    def test_banner_opens_one_about_window_and_links_open_pages(self):
        app, main = self.start_program()
        self.desk.click(main, 456, 300)             # the smiley
        wait_for(lambda: self.opened() == [f"http://{HOST}/Tunvelo/"], 5, "the product page")
        self.desk.click(main, 150, 100)
        about = self.desk.wait_window("About Tunvelo V2")
        info = about.info()
        self.assertEqual((info["width"], info["height"]), (714, 159))
        self.assertEqual((info["x"], info["y"]), ((SCREEN[0] - 714) // 2, (SCREEN[1] - 159) // 2))
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", about.prop("_NET_WM_STATE"))
        self.assertNotIn("maximum size", about.size_hints())
        # Close button and resize handles only: no window menu, no minimise or maximise.
        self.assertEqual(about.prop("_MOTIF_WM_HINTS"), "0x3, 0x26, 0xe, 0x0, 0x0")

        # A second banner click leaves one About window.
        self.desk.click(main, 150, 60)
        time.sleep(0.3)
        self.assertEqual(len(self.desk.find_windows("About Tunvelo V2")), 1)

        # Both windows open centred, so the About window lies over the main one.
        self.desk.click(about, 410, 152)            # the web address
        wait_for(lambda: len(self.opened()) == 2, 5, "two pages opened")
        self.assertEqual(self.opened(), [f"http://{HOST}/Tunvelo/", f"http://{HOST}/"])
        self.desk.screenshot(os.path.join(self.desk.tmp, "about.png"), about)

    def test_a_double_click_on_the_smiley_opens_the_page_once(self):
        app, main = self.start_program()
        self.desk.double_click(main, 456, 300)
        wait_for(lambda: self.opened(), 5, "the product page")
        time.sleep(1)  # a second launch would have come by now
        self.assertEqual(self.opened(), [f"http://{HOST}/Tunvelo/"])
        # A right click does nothing.
        self.desk.run(["xdotool", "click", "3"])
        time.sleep(0.5)
        self.assertEqual(self.opened(), [f"http://{HOST}/Tunvelo/"])
        self.assertTrue(app.running())

    def test_about_window_outlives_the_main_window(self):
        app, main = self.start_program()
        self.desk.click(main, 150, 100)
        about = self.desk.wait_window("About Tunvelo V2")
        self.desk.close(main)
        self.desk.wait_gone(main)
        time.sleep(0.3)
        self.assertTrue(app.running())
        self.desk.click(about, 410, 152)
        wait_for(lambda: self.opened() == [f"http://{HOST}/"], 5, "the home page")
        self.desk.close(about)
        self.assertEqual(app.wait_exit(5), 0)

    def test_failed_launch_is_reported_and_the_program_goes_on(self):
        app, main = self.start_program(path="/nonexistent")
        self.desk.click(main, 456, 300)
        message = self.desk.wait_window("Tunvelo", timeout=5)
        self.assertTrue(message.exists())
        self.assertTrue(app.running())
        # The main window still answers.
        self.desk.click(main, 150, 100)
        self.desk.wait_window("About Tunvelo V2")


if __name__ == "__main__":
    unittest.main()
