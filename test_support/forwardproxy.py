# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""A real forward proxy (tinyproxy) on a free port of 127.0.0.1, in front of
the local stream server: the program reaches it through `http_proxy`, and it
hands every request on to the stream server (as its upstream, which takes
requests in absolute form), so the songs keep their real host name. When the
stream server is away, tinyproxy answers 502 as it does for an origin it
cannot reach.

It runs with a configuration of its own in its own folder, in the
foreground, never as the system's service.

Python 3.11 standard library only.

    ForwardProxy(upstream_port, folder).start() / .stop(); .port; .url;
    .requests() the request lines it logged ("GET http://... HTTP/1.1"), oldest first.
"""

import os
import re
import shutil
import socket
import subprocess

from processes import free_port, stop_process, wait_until

REQUEST = re.compile(r"^CONNECT .*\]: Request \(file descriptor \d+\): (.*)$")


def available():
    return shutil.which("tinyproxy") is not None


class ForwardProxy:
    def __init__(self, upstream_port, folder):
        self.upstream_port = upstream_port
        self.folder = folder
        self.port = None
        self.proc = None
        self.log = os.path.join(folder, "tinyproxy.log")

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}/"

    def start(self):
        self.port = free_port()
        conf = os.path.join(self.folder, "tinyproxy.conf")
        with open(conf, "w", encoding="utf-8") as f:
            f.write(f"Port {self.port}\nListen 127.0.0.1\nTimeout 30\nMaxClients 64\n"
                    f"LogLevel Connect\nLogFile \"{self.log}\"\n"
                    f"PidFile \"{os.path.join(self.folder, 'tinyproxy.pid')}\"\n"
                    f"Upstream http 127.0.0.1:{self.upstream_port}\n"
                    "DisableViaHeader Yes\n")
        open(self.log, "a").close()
        self.proc = subprocess.Popen(["tinyproxy", "-d", "-c", conf],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def listening():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", self.port)) == 0
        wait_until(listening, 10, "tinyproxy to listen")
        return self

    def stop(self):
        if self.proc is not None:
            stop_process(self.proc)
            self.proc = None

    def requests(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return [m.group(1) for m in map(REQUEST.match, f) if m]
