# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Reading the real program the way a screen reader does: over the
accessibility bus (AT-SPI).

The accessibility bus is started on demand by the session bus the desktop
gives the program (at-spi2-core's bus launcher is a D-Bus activated
service); the program joins it with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
(ACCESSIBLE_ENV). Each reading runs in a Python process of its own with
NO_AT_BRIDGE=1 and a timeout, so that a stuck bus ends the reading instead of
the test.

    frames(desk, pid)             -> [{"name", "showing"}] of the program's windows
    tree(desk, pid, "Tunvelo V2") -> the window as nested dicts: name, role,
                                     description, states, actions, value, children
    do_action(desk, pid, caption, path, action)
                                  -> runs an accessible action, path as in find()
    listen(desk, pid, events, seconds) -> a Listener collecting the program's events
"""

import fcntl
import json
import os
import subprocess
import sys
import tempfile
import time

ACCESSIBLE_ENV = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}

# Tests that read the accessibility bus run one at a time, whatever ctest's
# parallelism: with two of them at once, a program's window was seen to stay
# missing from the bus for 30 s. The lock is held until the test process ends.
_ONE_AT_A_TIME = open(os.path.join(tempfile.gettempdir(), "tunvelo-accessibility-tests.lock"), "w")
fcntl.flock(_ONE_AT_A_TIME, fcntl.LOCK_EX)

_COMMON = r"""
import json, sys, time
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib

def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None

def window(pid, caption):
    app = application(pid)
    for j in range(app.get_child_count() if app else 0):
        w = app.get_child_at_index(j)
        if w is not None and w.get_name() == caption:
            return w
    return None

def actions(node):
    action = node.get_action_iface()
    if action is None:
        return []
    return [action.get_action_name(i) for i in range(action.get_n_actions())]

def value(node):
    v = node.get_value_iface()
    return None if v is None else v.get_current_value()

def describe(node, depth=0):
    states = node.get_state_set()
    return {
        "name": node.get_name(),
        "role": node.get_role_name(),
        "description": node.get_description(),
        "states": sorted(Atspi.StateType(s).value_nick for s in states.get_states()),
        "actions": actions(node),
        "value": value(node),
        "children": [describe(c, depth + 1) for c in
                     (node.get_child_at_index(i) for i in range(node.get_child_count()))
                     if c is not None] if depth < 12 else [],
    }
"""

_FRAMES = _COMMON + r"""
app = application(int(sys.argv[1]))
frames = []
for j in range(app.get_child_count() if app else 0):
    w = app.get_child_at_index(j)
    if w is not None:
        frames.append({"name": w.get_name(),
                       "showing": w.get_state_set().contains(Atspi.StateType.SHOWING)})
print(json.dumps(frames))
"""

_TREE = _COMMON + r"""
w = window(int(sys.argv[1]), sys.argv[2])
print(json.dumps(describe(w) if w else None))
"""

_ACTION = _COMMON + r"""
node = window(int(sys.argv[1]), sys.argv[2])
for index in json.loads(sys.argv[3]):
    node = node.get_child_at_index(index)
action = node.get_action_iface()
names = [action.get_action_name(i) for i in range(action.get_n_actions())]
print(json.dumps(action.do_action(names.index(sys.argv[4]))))
"""

# Prints one JSON line per event of the program's objects: type, the source's
# name and role, and the event's detail and data; ends after argv[3] seconds.
# "ready" once the listeners are registered.
_LISTEN = _COMMON + r"""
pid = int(sys.argv[1])
def on_event(event):
    try:
        if event.source.get_process_id() != pid:
            return
        data = event.any_data
        print(json.dumps({"type": event.type, "name": event.source.get_name(),
                          "role": event.source.get_role_name(), "detail1": event.detail1,
                          "data": data if isinstance(data, (str, int, float)) else None}),
              flush=True)
    except GLib.Error:
        pass
listener = Atspi.EventListener.new(on_event)
for kind in json.loads(sys.argv[2]):
    listener.register(kind)
print(json.dumps("ready"), flush=True)
loop = GLib.MainLoop()
GLib.timeout_add(int(float(sys.argv[3]) * 1000), loop.quit)
loop.run()
"""


def _run(desk, script, *args, timeout=30):
    result = subprocess.run([sys.executable, "-c", script, *map(str, args)],
                            capture_output=True, text=True, timeout=timeout,
                            env=desk.env({"NO_AT_BRIDGE": "1"}))
    if result.returncode != 0:
        raise RuntimeError(f"AT-SPI reading failed: {result.stderr}")
    return json.loads(result.stdout)


def frames(desk, pid):
    """The program's windows on the accessibility bus; [] when it is not (yet) there."""
    try:
        return _run(desk, _FRAMES, pid)
    except RuntimeError:
        return []


def tree(desk, pid, caption):
    """The window with this caption and everything under it, or None."""
    return _run(desk, _TREE, pid, caption)


def find(node, predicate, path=()):
    """(node, path) of the first node under `node`, depth first, for which
    predicate(node) holds; path is the list of child indexes that leads to it."""
    if predicate(node):
        return node, list(path)
    for i, child in enumerate(node["children"]):
        found = find(child, predicate, (*path, i))
        if found:
            return found
    return None


def all_nodes(node):
    yield node
    for child in node["children"]:
        yield from all_nodes(child)


def do_action(desk, pid, caption, path, action):
    return _run(desk, _ACTION, pid, caption, json.dumps(path), action)


class Listener:
    """Collects the program's AT-SPI events of the given kinds (e.g.
    "object:property-change:accessible-name") for at most `seconds`."""

    def __init__(self, desk, pid, kinds, seconds):
        self.out = tempfile.TemporaryFile(mode="w+")
        self.proc = subprocess.Popen(
            [sys.executable, "-c", _LISTEN, str(pid), json.dumps(kinds), str(seconds)],
            stdout=self.out, stderr=subprocess.DEVNULL, text=True,
            env=desk.env({"NO_AT_BRIDGE": "1"}))
        deadline = time.monotonic() + 30
        while '"ready"' not in self._text():
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise AssertionError("the AT-SPI listener did not start")
            time.sleep(0.05)

    def _text(self):
        self.out.seek(0)
        return self.out.read()

    def events(self):
        return [e for e in map(json.loads, self._text().splitlines()) if e != "ready"]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        self.out.close()


def listen(desk, pid, kinds, seconds=60):
    return Listener(desk, pid, kinds, seconds)


class ProgramReader:
    """Mixed into a unittest.TestCase that has `self.desk` (a Desktop) and
    `self.app` (the program under it): its windows as a screen reader reads them."""

    def wait_frame(self, caption):
        """Waits until the window with this caption shows on the accessibility bus."""
        from desktop import wait_for
        return wait_for(lambda: any(f["name"] == caption and f["showing"]
                                    for f in frames(self.desk, self.app.proc.pid)),
                        30, f"{caption!r} on the accessibility bus", interval=0.2)

    def tree(self, caption="Tunvelo V2"):
        return tree(self.desk, self.app.proc.pid, caption)

    def node(self, predicate, caption="Tunvelo V2"):
        """(node, path) of the first node of that window for which predicate holds;
        fails the test when there is none."""
        found = find(self.tree(caption), predicate)
        self.assertIsNotNone(found, f"nothing in {caption!r} matches")
        return found
