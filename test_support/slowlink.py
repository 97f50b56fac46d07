#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A slow link for tests and benchmarks: a TCP forwarder on 127.0.0.1 in front
of the local stream server (Python standard library only).

The program reaches it through http_proxy; it forwards every connection to the
stream server (which answers proxy requests) and makes the path behave like a
slower link:
  - every new connection costs one round trip before it is forwarded;
  - the first byte of every answer arrives one round trip after the request;
  - what the server sends is paced to the link's rate, shared by every
    connection (one link, not one per connection);
  - drop(seconds) cuts the link: open connections are reset and new ones
    refused until the time is over;
  - hold() stalls it: requests still go through, but nothing comes back on
    any connection until release().

Profiles: lan (nothing added), dsl (40 ms, 8 Mbit/s), mobile (300 ms,
1 Mbit/s), edge (150 ms, 100 kbit/s: slower than a 128 kbps song). It talks to loopback only, and ends by itself after --max-seconds.

Command line:
  slowlink.py --upstream PORT [--port P] [--profile NAME] [--max-seconds S]
              [--control-port P]
Prints "READY <port>" once it listens. The control port takes lines
"drop <seconds>" and "profile <name>", each answered with "ok".
In a test: link = start_in_thread(upstream_port, "mobile"); link.port;
link.drop(2.0); link.close().
"""

import argparse
import socket
import sys
import threading
import time

PROFILES = {
    "lan": (0.0, None),
    "dsl": (0.040, 8_000_000),
    "mobile": (0.300, 1_000_000),
    # An old mobile network, slower than a 128 kbps song.
    "edge": (0.150, 100_000),
}
CHUNK = 1460  # one TCP segment's payload: the unit the link paces
IDLE_TIMEOUT = 120.0  # a connection with no traffic for this long is closed


class SlowLink:
    def __init__(self, upstream_port, profile="lan", port=0, max_seconds=3600.0):
        if profile not in PROFILES:
            raise ValueError(f"unknown profile {profile}")
        self.upstream = ("127.0.0.1", upstream_port)
        self.round_trip, self.bits_per_second = PROFILES[profile]
        self.lock = threading.Lock()
        self.link_free_at = 0.0  # when the shared link has sent what it was given
        self.down_until = 0.0
        self.flowing = threading.Event()  # cleared while the link holds answers back
        self.flowing.set()
        self.connections = set()
        self.closed = False
        self.ends_at = time.monotonic() + max_seconds
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(64)
        self.listener.settimeout(0.5)
        self.port = self.listener.getsockname()[1]

    def set_profile(self, profile):
        with self.lock:
            self.round_trip, self.bits_per_second = PROFILES[profile]

    def drop(self, seconds):
        """Cuts the link for `seconds`: open connections are reset, new ones refused."""
        with self.lock:
            self.down_until = time.monotonic() + seconds
            victims = list(self.connections)
        for s in victims:
            reset(s)

    def hold(self):
        """Holds back what the server sends, on every connection, until release()."""
        self.flowing.clear()

    def release(self):
        self.flowing.set()

    def is_down(self):
        with self.lock:
            return time.monotonic() < self.down_until

    def close(self):
        self.closed = True
        self.flowing.set()
        try:
            self.listener.close()
        except OSError:
            pass
        with self.lock:
            victims = list(self.connections)
        for s in victims:
            reset(s)

    def serve(self):
        while not self.closed and time.monotonic() < self.ends_at:
            try:
                client, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                break
            if self.is_down():
                reset(client)
                continue
            threading.Thread(target=self.connection, args=(client,), daemon=True).start()
        self.close()

    def pace(self, size):
        """Waits until the shared link has carried `size` more bytes."""
        with self.lock:
            rate = self.bits_per_second
            if not rate:
                return
            now = time.monotonic()
            start = max(now, self.link_free_at)
            self.link_free_at = start + size * 8 / rate
            wait = self.link_free_at - now
        time.sleep(wait)

    def connection(self, client):
        with self.lock:
            round_trip = self.round_trip
        time.sleep(round_trip)  # the handshake's round trip
        try:
            server = socket.create_connection(self.upstream, timeout=10)
        except OSError:
            reset(client)
            return
        for s in (client, server):
            s.settimeout(IDLE_TIMEOUT)
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with self.lock:
            self.connections.update((client, server))
        # When the client last sent a request the server has not begun to answer.
        state = {"asked_at": None}
        state_lock = threading.Lock()

        def upstream():
            try:
                while True:
                    data = client.recv(65536)
                    if not data:
                        break
                    with state_lock:
                        if state["asked_at"] is None:
                            state["asked_at"] = time.monotonic()
                    server.sendall(data)
            except OSError:
                pass
            finally:
                shut(server)

        def downstream():
            try:
                while True:
                    data = server.recv(CHUNK)
                    if not data:
                        break
                    with state_lock:
                        asked_at, state["asked_at"] = state["asked_at"], None
                    self.flowing.wait()
                    if asked_at is not None:
                        # The answer's first byte comes a round trip after the request.
                        with self.lock:
                            round_trip = self.round_trip
                        delay = asked_at + round_trip - time.monotonic()
                        if delay > 0:
                            time.sleep(delay)
                    self.pace(len(data))
                    if self.is_down():
                        break
                    client.sendall(data)
            except OSError:
                pass
            finally:
                shut(client)

        up = threading.Thread(target=upstream, daemon=True)
        up.start()
        downstream()
        up.join(timeout=IDLE_TIMEOUT)
        with self.lock:
            self.connections.discard(client)
            self.connections.discard(server)
        client.close()
        server.close()


def shut(s):
    try:
        s.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def reset(s):
    """Closes `s` with a TCP RST, as a link that goes away does to a connection."""
    try:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        s.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    try:
        s.close()
    except OSError:
        pass


class CountingLink(SlowLink):
    """A slow link that counts the bytes it carries towards the players and
    the connections made through it."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.carried = 0
        self.opened = 0
        self._count_lock = threading.Lock()

    def connection(self, client):
        with self._count_lock:
            self.opened += 1
        super().connection(client)

    def pace(self, size):
        with self._count_lock:
            self.carried += size
        super().pace(size)


def start_in_thread(upstream_port, profile="lan", link_class=SlowLink, **kwargs):
    """Starts a link (a SlowLink, or `link_class`) in a background thread of
    this process; returns it."""
    link = link_class(upstream_port, profile, **kwargs)
    threading.Thread(target=link.serve, daemon=True).start()
    return link


def control(link, port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(4)
    while not link.closed:
        conn, _ = listener.accept()
        with conn, conn.makefile("rw") as f:
            for line in f:
                words = line.split()
                try:
                    if words[0] == "drop":
                        link.drop(float(words[1]))
                    elif words[0] == "profile":
                        link.set_profile(words[1])
                    else:
                        raise ValueError(line)
                    f.write("ok\n")
                except (IndexError, ValueError, KeyError):
                    f.write("error\n")
                f.flush()


def main(argv=None):
    parser = argparse.ArgumentParser(description="A slow link in front of the stream server.")
    parser.add_argument("--upstream", type=int, required=True, help="the stream server's port")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--profile", default="lan", choices=sorted(PROFILES))
    parser.add_argument("--max-seconds", type=float, default=3600.0)
    parser.add_argument("--control-port", type=int, default=None)
    args = parser.parse_args(argv)
    link = SlowLink(args.upstream, args.profile, args.port, args.max_seconds)
    if args.control_port is not None:
        threading.Thread(target=control, args=(link, args.control_port), daemon=True).start()
    print(f"READY {link.port}", flush=True)
    try:
        link.serve()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
