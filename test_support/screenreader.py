# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The real screen reader, Orca (Debian's `orca`), under a test Desktop, and
what it said, read back from its debug output.

Orca logs every utterance as a "SPEECH OUTPUT: '...'" line of its debug
output before it hands it to a speech synthesiser (none is needed: without
one it says, and logs, the same), and the tests read those lines. Orca
writes its debug file through a block buffer, which would hold the last
lines back for as long as it stays quiet; given a terminal it writes each
line at once, so the debug output goes to a pseudo-terminal, copied to a
file as it comes. Orca runs with its stock settings in a home of its own (its
preferences, its data) and its own words in English; the program under test
chooses its language for itself.

    orca = Orca(desk).start()          # returns once Orca speaks
    mark = orca.mark()
    desk.key("Tab")
    orca.wait_said(lambda line: line == "Songs.", since=mark, timeout=10)
    orca.said(since=mark)              # utterances after the mark, key echo left out
    orca.stop()

Orca refuses to start while another Orca runs for the same user; Orca.start
then raises OrcaBusy (this module never ends another Orca).
"""

import os
import pty
import re
import subprocess
import threading
import tty

from desktop import wait_for
from processes import stop_process

_SPEECH = re.compile(r"^\S+ - SPEECH OUTPUT: '(.*)'( ?)\{", re.MULTILINE)


class OrcaBusy(RuntimeError):
    pass


def other_orcas():
    """Process ids of the Orcas this user runs."""
    out = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                         capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


class Orca:
    def __init__(self, desk):
        self.desk = desk
        self.home = os.path.join(desk.tmp, "orca-home")
        self.log_path = os.path.join(desk.tmp, "orca-debug.out")
        self.proc = None

    def start(self, timeout=60):
        if other_orcas():
            raise OrcaBusy(f"another Orca runs for this user: {other_orcas()}")
        prefs = os.path.join(self.home, "prefs")
        os.makedirs(prefs, exist_ok=True)
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = self.desk.env({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_RUNTIME_DIR": runtime,
            "LANGUAGE": "", "LC_ALL": "", "LC_MESSAGES": "", "LANG": "C.UTF-8",
        })
        master, terminal = pty.openpty()
        tty.setraw(terminal)
        with open(os.path.join(self.desk.tmp, "orca-stderr.txt"), "w") as err:
            self.proc = subprocess.Popen(["orca", "-u", prefs, "--debug-file", "/dev/stdout"],
                                         env=env, stdout=terminal, stderr=err)
        os.close(terminal)
        self._copier = threading.Thread(target=self._copy, args=(master,), daemon=True)
        self._copier.start()
        # Orca greets once it listens to the accessibility bus.
        wait_for(lambda: self.proc.poll() is not None or self._all(),
                 timeout, "Orca to speak its greeting", interval=0.2)
        if self.proc.poll() is not None:
            raise RuntimeError(f"Orca ended at start with {self.proc.returncode}")
        return self

    def stop(self):
        if self.proc is not None:
            stop_process(self.proc)
            self._copier.join(10)

    def _copy(self, master):
        """Copies the debug output from the terminal to the log, as it comes."""
        with open(self.log_path, "ab") as log:
            while True:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the terminal closed with Orca
                    chunk = b""
                if not chunk:
                    break
                log.write(chunk)
                log.flush()
        os.close(master)

    def _text(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def _all(self):
        """Every utterance so far as (text, is_key_echo)."""
        return [(m.group(1), m.group(2) == " ") for m in _SPEECH.finditer(self._text())]

    def mark(self):
        """A point in what was said; said(since=mark) is what came after."""
        return len(self._all())

    def said(self, since=0):
        """What Orca said after `since`, oldest first, without the echo of keys."""
        return [text for text, echo in self._all()[since:] if not echo]

    def wait_said(self, predicate, since=0, timeout=20):
        """Waits until an utterance after `since` satisfies `predicate`; returns it."""
        def found():
            return next((line for line in self.said(since) if predicate(line)), None)
        return wait_for(found, timeout,
                        f"Orca to say it; it said {self.said(since)!r}", interval=0.1)

    def debug_tail(self, lines=80):
        """The end of Orca's debug output, for a failure's reader."""
        return "\n".join(self._text().splitlines()[-lines:])
