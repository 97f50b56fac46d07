# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The local stream server's /_control/ requests, which change how it answers
while a test runs (see streamserver.py): a mode for paths or for the whole
server, a new version of a song, dropping every song connection, the list of
connections accepted, and a reset. A mixin of the server's request handler."""

import json
import socket

MODES = (
    "ok", "paced", "404", "500", "html", "html-as-mp3", "cut", "cut-norange", "norange",
    "stall", "trickle", "reset", "redirect-loop", "cut-once-norange",
    "long-length", "splice", "endless", "gzip", "bursty", "rst-mid", "silent-mid", "cut-every",
    "ifrange-whole", "ifrange-ignored",
)


class ServerControls:
    def control(self, path, query):
        if path == "/_control/route":
            glob = query.get("glob", [""])[0]
            mode = query.get("mode", ["ok"])[0]
            if mode not in MODES:
                return self.simple(400, "text/plain", b"unknown mode\n", False)
            with self.server.lock:
                self.server.routes.insert(0, (glob, mode))
        elif path == "/_control/mode":
            mode = query.get("mode", ["ok"])[0]
            if mode not in MODES:
                return self.simple(400, "text/plain", b"unknown mode\n", False)
            self.server.mode = mode
        elif path == "/_control/version":
            glob = query.get("glob", [""])[0]
            with self.server.lock:
                self.server.versions.insert(0, (glob, int(query.get("song", ["1"])[0]),
                                                int(query.get("tag", ["0"])[0])))
        elif path == "/_control/drop":
            with self.server.lock:
                sockets = list(self.server.song_sockets)
            for sock in sockets:
                try:
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
        elif path == "/_control/connections":
            with self.server.lock:
                opened = [{"time": t, "peer": p} for t, p in self.server.connections]
            return self.simple(200, "application/json", json.dumps(opened).encode(), False)
        elif path == "/_control/reset":
            with self.server.lock:
                self.server.routes.clear()
                self.server.versions.clear()
                self.server.break_counts.clear()
            self.server.mode = "ok"
        else:
            return self.simple(404, "text/plain", b"no such control\n", False)
        self.simple(200, "text/plain", b"ok\n", False)
