# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""How the local stream server sends a song's body once its headers are out:
at once, at the song's bit rate (smoothly or in bursts), cut off, stalled, a trickle or endless (see
streamserver.py for the modes). A mixin of the server's request handler: it
uses the handler's wfile, connection and bytes_per_second.

A body can break in three ways, as real connections do: "fin" (the server
closes it cleanly), "rst" (a reset, as from a server that crashed or a
firewall) and "silent" (nothing more, the connection left open: a NAT entry
or proxy that timed out sends neither FIN nor RST)."""

import random
import socket
import struct
import time

ENDLESS_BYTES_PER_SECOND = 40000
CUT_AT = 0.4  # a cut answer ends after this share of the song
TRICKLE_BYTES = 32
TRICKLE_EVERY_S = 0.25
PACE_EVERY_S = 0.02  # a paced answer writes this often
BURST_EVERY_S = 1.0  # a bursty one a second's worth at once, this often ...
BURST_JITTER_S = 0.1  # ... give or take this much
BREAKS = ("fin", "rst", "silent")
SILENT_FOR_S = 300  # a silent connection is held open this long at most


class SongBodies:
    def send_body(self, body, mode, start, size):
        try:
            if mode == "stall":
                self.wfile.flush()
                # Hold the connection open without a byte until the client leaves.
                self.connection.settimeout(120)
                while self.connection.recv(1024):
                    pass
                return
            if mode == "trickle":
                for i in range(0, len(body), TRICKLE_BYTES):
                    self.wfile.write(body[i:i + TRICKLE_BYTES])
                    self.wfile.flush()
                    time.sleep(TRICKLE_EVERY_S)
                return
            if mode in ("cut", "cut-norange", "splice") and start == 0:
                self.wfile.write(body[: int(size * CUT_AT)])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            broken_after = self.break_after(mode, start, size)
            if broken_after is not None:
                self.send_broken(body[:broken_after], self.break_how(mode))
                return
            if mode in ("paced", "bursty"):
                self.send_paced(body, self.bytes_per_second, burst=mode == "bursty")
                return
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, socket.timeout, OSError):
            self.close_connection = True

    def send_broken(self, head, how):
        """Sends `head`, then breaks the connection `how` (one of BREAKS)."""
        self.wfile.write(head)
        self.wfile.flush()
        self.close_connection = True
        if how == "rst":
            # SO_LINGER with a zero timeout makes close() send a RST.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.connection.close()
        elif how == "silent":
            self.connection.settimeout(SILENT_FOR_S)
            while self.connection.recv(1024):
                pass
        else:
            self.connection.shutdown(socket.SHUT_RDWR)

    def send_paced(self, body, rate, repeat=False, burst=False):
        """Writes body at `rate` bytes a second; with burst, a second's worth
        at once each second, give or take BURST_JITTER_S (as a web server's
        rate limit sends); with repeat, again and again."""
        chunk = int(rate * (BURST_EVERY_S if burst else PACE_EVERY_S))
        jitter = random.Random()
        began = time.monotonic()
        sent = 0
        while repeat or sent < len(body):
            delay = began + sent / rate - time.monotonic()
            if burst and sent:
                delay += jitter.uniform(-BURST_JITTER_S, BURST_JITTER_S)
            if delay > 0:
                time.sleep(delay)
            at = sent % len(body)
            piece = body[at:at + chunk]
            self.wfile.write(piece)
            self.wfile.flush()
            sent += len(piece)

    def send_endless(self, data, head):
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if head:
            return
        try:
            self.send_paced(data, ENDLESS_BYTES_PER_SECOND, repeat=True)
        except (BrokenPipeError, ConnectionResetError, socket.timeout, OSError):
            pass
