# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The real program under Xvfb: start-up, window properties, hand-over, lifetime."""

import os
import time
import unittest

from desktop import SCREEN, Desktop, wait_for


def centred(info):
    return (info["x"], info["y"]) == ((SCREEN[0] - info["width"]) // 2,
                                      (SCREEN[1] - info["height"]) // 2)


def state(window):
    return window.prop("_NET_WM_STATE")


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop().__enter__()
        self.addCleanup(self.desk.__exit__, None, None, None)

    def test_splash_then_main_window_after_the_delay(self):
        app = self.desk.launch()
        splash = self.desk.wait_window("Tunvelo Startup")
        seen = time.monotonic()
        info = splash.info()
        self.assertEqual((info["width"], info["height"]), (298, 199))
        self.assertTrue(centred(info), info)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state(splash))
        # No frame: the window asks for no decorations at all.
        flags, _functions, decorations = [int(v, 16) for v in splash.prop("_MOTIF_WM_HINTS").split(",")[:3]]
        self.assertTrue(flags & 2)
        self.assertEqual(decorations, 0)

        main = self.desk.wait_window("Tunvelo V2", timeout=10)
        delay = time.monotonic() - seen
        # The splash stays for its delay of 1259 ms; only a hang takes 8 s.
        self.assertGreater(delay, 1.0)
        self.assertLess(delay, 8.0)
        self.desk.wait_gone(splash)

        info = main.info()
        self.assertEqual((info["width"], info["height"]), (618, 530))
        self.assertTrue(centred(info), info)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state(main))
        self.assertIn("_NET_WM_WINDOW_TYPE_UTILITY", main.prop("_NET_WM_WINDOW_TYPE"))
        # A caption and border with a close button only: move and close, no
        # window menu, no minimise, maximise or resize.
        self.assertEqual(main.prop("_MOTIF_WM_HINTS"), "0x3, 0x24, 0xa, 0x0, 0x0")
        hints = main.size_hints()
        self.assertIn("minimum size: 618 by 530", hints)
        self.assertIn("maximum size: 618 by 530", hints)
        self.assertTrue(app.running())

    def test_click_hands_over_at_once(self):
        self.desk.launch()
        splash = self.desk.wait_window("Tunvelo Startup")
        self.desk.click(splash, 150, 80)
        clicked = time.monotonic()
        self.desk.wait_window("Tunvelo V2", timeout=5)
        self.assertLess(time.monotonic() - clicked, 1.0)
        self.desk.wait_gone(splash)

    def test_click_on_the_notice_waits_for_the_timer(self):
        self.desk.launch()
        splash = self.desk.wait_window("Tunvelo Startup")
        seen = time.monotonic()
        self.desk.click(splash, 60, 192)
        self.desk.key("Return", "space", "Escape")
        self.desk.wait_window("Tunvelo V2", timeout=10)
        self.assertGreater(time.monotonic() - seen, 1.0)

    def test_closing_the_splash_ends_the_program(self):
        app = self.desk.launch()
        splash = self.desk.wait_window("Tunvelo Startup")
        self.desk.close(splash)
        self.assertEqual(app.wait_exit(5), 0)
        self.assertEqual(self.desk.find_windows("Tunvelo V2"), [])

    def test_closing_the_main_window_ends_the_program(self):
        app = self.desk.launch()
        main = self.desk.wait_window("Tunvelo V2")
        self.desk.close(main)
        code = app.wait_exit(5)
        self.assertEqual(code, 0, f"the program's last words:\n{app.log()[-4000:]}")

    def test_without_a_session_bus_a_second_copy_is_independent(self):
        # With a session bus a second launch hands over to the first copy
        # (e2e_instance); without one, or one that cannot be reached, every
        # launch runs as a copy of its own.
        no_bus = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.desk.tmp, "no-bus")}
        first = self.desk.launch(env=no_bus)
        self.desk.wait_window("Tunvelo V2")
        second = self.desk.launch(env=no_bus)
        wait_for(lambda: len(self.desk.find_windows("Tunvelo V2")) == 2, 10, "two main windows")
        self.assertTrue(first.running() and second.running())

    def test_missing_media_engine_is_reported_over_the_splash(self):
        empty = os.path.join(self.desk.tmp, "no-plugins")
        os.makedirs(empty)
        app = self.desk.launch(env={
            "GST_PLUGIN_SYSTEM_PATH_1_0": empty, "GST_PLUGIN_PATH_1_0": empty,
            "GST_REGISTRY_1_0": os.path.join(empty, "registry.bin"),
        })
        box = self.desk.wait_window("tunvelo", timeout=10)
        splash = self.desk.find_windows("Tunvelo Startup")
        self.assertEqual(len(splash), 1, "the splash stays while the error shows")
        self.assertEqual(self.desk.find_windows("Tunvelo V2"), [])
        self.desk.click(box, 10, 10)  # focus the box
        self.desk.key("Return")
        self.assertEqual(app.wait_exit(10), 1)
        self.assertIn("playbin", app.log())


if __name__ == "__main__":
    unittest.main()
