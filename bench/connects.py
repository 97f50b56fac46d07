# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Counts a process's connection attempts to one port, for bench/outage.py.

While a server is away nothing answers, so its log cannot tell how often a
player knocks. strace, attached to the player for the outage, sees each
connect() to the port (every thread, and the children it starts); an attempt
costs one connect(), refused or not.
"""

import os
import re
import shutil
import signal
import subprocess
import time


class ConnectCounter:
    def __init__(self, pid, port, path):
        self.pid, self.port, self.path = pid, port, path
        self.proc = None

    @staticmethod
    def available():
        return shutil.which("strace") is not None

    def start(self):
        self.proc = subprocess.Popen(
            ["strace", "-f", "-qq", "-e", "trace=connect", "-o", self.path, "-p", str(self.pid)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Attached once it has written its first line or a moment has passed.
        time.sleep(0.3)
        return self

    def stop(self):
        """The attempts counted; None when strace could not attach."""
        if self.proc is None:
            return None
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        if not os.path.exists(self.path):
            return None
        return count_attempts(self.path, self.port)


LINE = re.compile(r"^(\d+)\s+connect\((\d+),.*sin6?_port=htons\((\d+)\).*= (-?\d+)(?: (\w+))?")


def count_attempts(path, port):
    """connect() calls to `port` that start an attempt. A non-blocking one
    that returned EINPROGRESS may be called again on the same socket to read
    its result (Qt does); that call is no new attempt."""
    pending = set()  # (pid, fd) whose connect is in progress
    attempts = 0
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = LINE.match(line)
            if not m or int(m.group(3)) != port:
                continue
            key = (m.group(1), m.group(2))
            if key in pending:
                pending.discard(key)
                if m.group(5) != "EINPROGRESS":
                    continue  # the result of the attempt before
            attempts += 1
            if m.group(5) == "EINPROGRESS":
                pending.add(key)
    return attempts
