#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A private system bus for tests, with a stand-in NetworkManager and logind.

    with SystemBus() as bus:                 # dbus-daemon + the stand-ins
        env = bus.env()                      # {"DBUS_SYSTEM_BUS_ADDRESS": ...}
        bus.set_offline(True)                # the system reports no network
        bus.set_metered(True)                # ... or a metered one
        bus.prepare_for_sleep(True)          # logind: about to sleep
        bus.prepare_for_sleep(False)         # ... woken up

The program reaches it through DBUS_SYSTEM_BUS_ADDRESS. NetworkManager is
served as Qt's network information backend reads it: the manager's State,
Connectivity, PrimaryConnection and Metered properties (GetAll, then
org.freedesktop.DBus.Properties.PropertiesChanged), the active connection's
Devices, and the device's DeviceType and Metered. logind is
org.freedesktop.login1.Manager on /org/freedesktop/login1 with its
PrepareForSleep(b) signal.

The stand-ins run in a child process (python3-gi's Gio) that takes one
command a line on its standard input and answers "ok" once the signal is on
the bus; every wait is bounded. `systembus.py --run [--offline] [--metered]`
does the same for a test that is no Python: it prints "READY <address>" and
takes those commands on its standard input.
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

from processes import stop_process

NM_STATE_DISCONNECTED = 20
NM_STATE_CONNECTED_GLOBAL = 70
NM_CONNECTIVITY_NONE = 1
NM_CONNECTIVITY_FULL = 4
NM_METERED_YES = 1
NM_METERED_NO = 2
NM_DEVICE_TYPE_ETHERNET = 1

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SystemBus:
    """dbus-daemon with a system bus's name, and the stand-ins on it."""

    def __init__(self, network=True, logind=True, offline=False, metered=False):
        self.network = network
        self.logind = logind
        self.offline = offline
        self.metered = metered
        self.address = None
        self._tmp = None
        self._daemon = None
        self._services = None

    def start(self, timeout=10):
        self._tmp = tempfile.mkdtemp(prefix="tunvelo-sysbus-")
        config = os.path.join(self._tmp, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(dir=self._tmp))
        self._daemon = subprocess.Popen(
            ["dbus-daemon", "--config-file", config, "--nofork", "--nopidfile",
             "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self._readline(self._daemon.stdout, timeout, "dbus-daemon").strip()
        # Debian's python3-gi belongs to the system's interpreter.
        args = ["/usr/bin/python3", os.path.abspath(__file__), "--serve", self.address]
        if self.network:
            args.append("--network")
        if self.logind:
            args.append("--logind")
        if self.offline:
            args.append("--offline")
        if self.metered:
            args.append("--metered")
        self._services = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          text=True)
        if self._readline(self._services.stdout, timeout, "the stand-ins").strip() != "READY":
            self.stop()
            raise RuntimeError("the system bus stand-ins did not start")
        return self

    def env(self):
        """The variables that put a program on this bus."""
        return {"DBUS_SYSTEM_BUS_ADDRESS": self.address}

    def set_offline(self, offline=True):
        """NetworkManager reports no network (or a full connection again)."""
        self._command(f"offline {int(bool(offline))}")

    def set_metered(self, metered=True):
        """NetworkManager reports the connection as metered (or not)."""
        self._command(f"metered {int(bool(metered))}")

    def prepare_for_sleep(self, sleeping):
        """logind's PrepareForSleep: True before the sleep, False after it."""
        self._command(f"sleep {int(bool(sleeping))}")

    def stop(self):
        for proc in (self._services, self._daemon):
            if proc:
                stop_process(proc)
        self._services = self._daemon = None
        if self._tmp:
            shutil.rmtree(self._tmp, ignore_errors=True)
            self._tmp = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def _command(self, line, timeout=5):
        self._services.stdin.write(line + "\n")
        self._services.stdin.flush()
        answer = self._readline(self._services.stdout, timeout, line).strip()
        if answer != "ok":
            raise RuntimeError(f"{line}: {answer}")

    @staticmethod
    def _readline(stream, timeout, what):
        ready, _, _ = select.select([stream], [], [], timeout)
        if not ready:
            raise TimeoutError(f"no answer from {what} within {timeout} s")
        return stream.readline()


# The stand-ins, in the child process -----------------------------------------

NM_PATH = "/org/freedesktop/NetworkManager"
NM_CONNECTION = NM_PATH + "/ActiveConnection/1"
NM_DEVICE = NM_PATH + "/Devices/1"
LOGIN_PATH = "/org/freedesktop/login1"

INTROSPECTION = {
    NM_PATH: """<node><interface name="org.freedesktop.NetworkManager">
      <property name="State" type="u" access="read"/>
      <property name="Connectivity" type="u" access="read"/>
      <property name="PrimaryConnection" type="o" access="read"/>
      <property name="Metered" type="u" access="read"/>
      <signal name="StateChanged"><arg type="u"/></signal>
    </interface></node>""",
    NM_CONNECTION: """<node><interface name="org.freedesktop.NetworkManager.Connection.Active">
      <property name="Devices" type="ao" access="read"/>
    </interface></node>""",
    NM_DEVICE: """<node><interface name="org.freedesktop.NetworkManager.Device">
      <property name="DeviceType" type="u" access="read"/>
      <property name="Metered" type="u" access="read"/>
    </interface></node>""",
    LOGIN_PATH: """<node><interface name="org.freedesktop.login1.Manager">
      <signal name="PrepareForSleep"><arg type="b" name="start"/></signal>
    </interface></node>""",
}


def _serve(argv):
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib

    address = argv[0]
    flags = set(argv[1:])
    state = {"offline": "--offline" in flags, "metered": "--metered" in flags}

    def nm_properties():
        offline = state["offline"]
        return {
            "State": GLib.Variant("u", NM_STATE_DISCONNECTED if offline else NM_STATE_CONNECTED_GLOBAL),
            "Connectivity": GLib.Variant("u", NM_CONNECTIVITY_NONE if offline else NM_CONNECTIVITY_FULL),
            "PrimaryConnection": GLib.Variant("o", "/" if offline else NM_CONNECTION),
            "Metered": GLib.Variant("u", NM_METERED_YES if state["metered"] else NM_METERED_NO),
        }

    def properties(path):
        if path == NM_PATH:
            return nm_properties()
        if path == NM_CONNECTION:
            return {"Devices": GLib.Variant("ao", [NM_DEVICE])}
        if path == NM_DEVICE:
            return {"DeviceType": GLib.Variant("u", NM_DEVICE_TYPE_ETHERNET),
                    "Metered": GLib.Variant("u", NM_METERED_YES if state["metered"] else NM_METERED_NO)}
        return {}

    connection = Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)

    def get_property(_conn, _sender, path, _interface, name):
        return properties(path).get(name)

    paths = []
    if "--network" in flags:
        paths += [NM_PATH, NM_CONNECTION, NM_DEVICE]
    if "--logind" in flags:
        paths.append(LOGIN_PATH)
    for path in paths:
        info = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION[path]).interfaces[0]
        connection.register_object(path, info, None, get_property, None)

    def own(name):
        reply = connection.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", GLib.Variant("(su)", (name, 4)), None, Gio.DBusCallFlags.NONE, 5000, None)
        if reply.unpack()[0] != 1:
            raise RuntimeError(f"cannot own {name}")

    if "--network" in flags:
        own("org.freedesktop.NetworkManager")
    if "--logind" in flags:
        own("org.freedesktop.login1")

    def nm_changed(names):
        props = nm_properties()
        changed = {n: props[n] for n in names}
        connection.emit_signal(None, NM_PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                               GLib.Variant("(sa{sv}as)", ("org.freedesktop.NetworkManager", changed, [])))
        if "State" in names:
            connection.emit_signal(None, NM_PATH, "org.freedesktop.NetworkManager", "StateChanged",
                                   GLib.Variant("(u)", (props["State"].unpack(),)))

    def on_command(channel, _condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        try:
            if words[0] == "offline":
                state["offline"] = words[1] == "1"
                nm_changed(["Connectivity", "State", "PrimaryConnection"])
            elif words[0] == "metered":
                state["metered"] = words[1] == "1"
                nm_changed(["Metered"])
                connection.emit_signal(
                    None, NM_DEVICE, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                    GLib.Variant("(sa{sv}as)", ("org.freedesktop.NetworkManager.Device",
                                                {"Metered": properties(NM_DEVICE)["Metered"]}, [])))
            elif words[0] == "sleep":
                connection.emit_signal(None, LOGIN_PATH, "org.freedesktop.login1.Manager",
                                       "PrepareForSleep", GLib.Variant("(b)", (words[1] == "1",)))
            else:
                raise ValueError(f"unknown command {words[0]}")
            connection.flush_sync(None)
            print("ok", flush=True)
        except Exception as error:  # the test reads the reason
            print(f"error {error}", flush=True)
        return True

    loop = GLib.MainLoop()
    stdin = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(stdin, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      on_command)
    print("READY", flush=True)
    loop.run()
    return 0


def _run(argv):
    """For tests that are no Python: starts the bus, prints "READY <address>",
    then passes each command line of standard input on ("offline 1",
    "metered 0", "sleep 1"), answering as the stand-ins do; ends at the end of
    its input."""
    bus = SystemBus(offline="--offline" in argv, metered="--metered" in argv).start()
    try:
        print(f"READY {bus.address}", flush=True)
        for line in sys.stdin:
            if line.strip():
                try:
                    bus._command(line.strip())
                    print("ok", flush=True)
                except (RuntimeError, TimeoutError) as error:
                    print(f"error {error}", flush=True)
    finally:
        bus.stop()
    return 0


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--serve":
        sys.exit(_serve(sys.argv[2:]))
    if len(sys.argv) > 1 and sys.argv[1] == "--run":
        sys.exit(_run(sys.argv[2:]))
    print(__doc__)
    sys.exit(2)
