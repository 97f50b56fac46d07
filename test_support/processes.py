# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Process and polling helpers shared by the test helpers.

Python 3.11 standard library only.
"""

import socket
import subprocess
import time


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on right now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout, what):
    """Polls `predicate` until it is true; raises TimeoutError after `timeout` s."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.02)
    raise TimeoutError(f"timed out waiting for {what}")


def stop_process(proc, timeout=5):
    """Ends a child: SIGTERM, then SIGKILL if it has not gone after `timeout` s.
    Returns its exit code; a process already gone is only reaped."""
    if proc.poll() is None:
        proc.terminate()
        try:
            return proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
    return proc.wait()
