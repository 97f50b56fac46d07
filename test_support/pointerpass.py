# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The pointer moved over points of an X display from this process, through
the X server's test extension, each move confirmed by a round trip to the
server: how long the pointer stayed on each point is then known here, where
xdotool, a new process for each move, adds an unknown share to every stay."""

import ctypes
import ctypes.util
import time


class PointerPass:
    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [
            ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")

    def move(self, x, y):
        """The pointer to the screen's point x, y, once the server has moved it."""
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XSync(self.display, 0)

    def over(self, points, stay):
        """The pointer to each point in turn, `stay` seconds on each but the
        last; how long it stayed on each but the last, at most."""
        moved = []  # (asked, done) of each move
        for i, (x, y) in enumerate(points):
            asked = time.monotonic()
            self.move(x, y)
            moved.append((asked, time.monotonic()))
            if i < len(points) - 1:
                time.sleep(stay)
        return [moved[i + 1][1] - moved[i][0] for i in range(len(points) - 1)]

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None
