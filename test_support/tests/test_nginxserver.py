# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The nginx fixture stopped mid-answer and started again, as the outage
tests use it: the answer cut off is logged with exactly the bytes its client
got, nothing listens while it is away, it comes back on the same port with
the same song (a range with the song's If-Range is a 206 from that byte),
and .unread() counts what was sent and not yet read."""

import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from nginxserver import SONG_PATH, NginxServer  # noqa: E402

RATE = 20 * 1024


def ask(port, headers=()):
    """Sends a GET for song 1; returns the socket and the answer's header
    block (the body's first bytes may follow it in `rest`)."""
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    lines = [f"GET {SONG_PATH.format(1)} HTTP/1.1", "Host: test", *headers, "", ""]
    s.sendall("\r\n".join(lines).encode())
    data = b""
    while b"\r\n\r\n" not in data:
        data += s.recv(4096)
    head, rest = data.split(b"\r\n\r\n", 1)
    return s, head.decode(), rest


def read_to_end(s):
    data = b""
    while chunk := s.recv(65536):
        data += chunk
    return data


class NginxServerTest(unittest.TestCase):
    def setUp(self):
        self.nginx = NginxServer({1: (128, 20)}, rates={1: RATE}).start()
        self.addCleanup(self.nginx.stop)

    def test_a_halt_logs_what_it_cut_off_and_a_resume_serves_the_same_song(self):
        s, head, body = ask(self.nginx.port)
        self.addCleanup(s.close)
        etag = next(line.split(":", 1)[1].strip() for line in head.splitlines()
                    if line.lower().startswith("etag:"))
        time.sleep(2.5)
        # Unread, the answer waits in the kernel; then read, nothing does.
        self.assertGreater(self.nginx.unread(), RATE)
        body += s.recv(1 << 22)
        time.sleep(0.1)
        self.assertLess(self.nginx.unread(), RATE)
        port = self.nginx.port
        self.nginx.halt()
        body += read_to_end(s)
        [cut] = self.nginx.requests()
        self.assertEqual((cut["status"], cut["bytes"], cut["offset"]), (200, len(body), 0))
        self.assertLess(len(body), 20 * 16000, "the answer was not cut off")
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=2)

        self.nginx.resume()
        self.assertEqual(self.nginx.port, port)
        s2, head, rest = ask(port, [f"Range: bytes={len(body)}-", f"If-Range: {etag}"])
        self.addCleanup(s2.close)
        self.assertTrue(head.startswith("HTTP/1.1 206"), head)
        self.nginx.halt()
        read_to_end(s2)
        refill = self.nginx.requests()[-1]
        self.assertEqual((refill["range"], refill["if_range"], refill["offset"]),
                         (f"bytes={len(body)}-", etag, len(body)))
        self.assertGreater(refill["began"], cut["time"])


if __name__ == "__main__":
    unittest.main()
