# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The local stream server's rude modes break an answer as documented (a
reset, a silence with the connection open, a clean close; on any answer and
as many times as asked), its If-Range modes bend the rule as they say, a
re-tagged version is the same audio after a longer tag, and sound.py reads
the place in a song whose tone steps every second, and finds audio skipped
or heard twice, from the decoded song itself."""

import array
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from songbodies import CUT_AT  # noqa: E402
from sound import Recording  # noqa: E402
from streamserver import start_in_thread  # noqa: E402
from testsongs import make_song  # noqa: E402

SECONDS = 4


def fetch(port, target, headers=(), timeout=3.0):
    """GET target; returns (status, headers dict, body, how it ended): "whole",
    "fin" (closed short), "rst" (reset) or "silent" (nothing more, still open)."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    lines = [f"GET {target} HTTP/1.1", "Host: test", "Connection: close", *headers, "", ""]
    s.sendall("\r\n".join(lines).encode())
    data = b""
    ended = None
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                ended = "fin"
                break
            data += chunk
    except ConnectionResetError:
        ended = "rst"
    except socket.timeout:
        ended = "silent"
    finally:
        s.close()
    head, _, body = data.partition(b"\r\n\r\n")
    status = int(head.split(b" ")[1])
    fields = dict(line.split(": ", 1) for line in head.decode().split("\r\n")[1:])
    if ended == "fin" and len(body) == int(fields.get("Content-Length", -1)):
        ended = "whole"
    return status, fields, body, ended


class StreamServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cache = tempfile.mkdtemp(prefix="tunvelo-songs-")
        cls.server = start_in_thread(cache_dir=cls.cache, seconds=SECONDS,
                                     log=os.path.join(cls.cache, "requests.jsonl"))
        cls.port = cls.server.server_address[1]
        with open(make_song(3, SECONDS, cls.cache), "rb") as f:
            cls.song = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        shutil.rmtree(cls.cache, ignore_errors=True)

    def test_breaks(self):
        size = len(self.song)
        at = int(size * CUT_AT)
        cases = [
            # (path, headers, [(status, bytes, how it ended)] of answers in turn)
            ("/_mode/rst-mid/a/3.mp3", (), [(200, at, "rst"), (200, size, "whole")]),
            ("/_mode/silent-mid/b/3.mp3", (), [(200, at, "silent"), (200, size, "whole")]),
            # A resume from before the break point breaks there again, times=2.
            ("/_mode/rst-mid/c/3.mp3?times=2", ("Range: bytes=1000-",),
             [(206, at - 1000, "rst"), (206, at - 1000, "rst"), (206, size - 1000, "whole")]),
            ("/_mode/cut-every/d/3.mp3?after=5000&times=2", ("Range: bytes=9000-",),
             [(206, 5000, "fin"), (206, 5000, "fin"), (206, size - 9000, "whole")]),
            ("/_mode/cut-every/e/3.mp3?after=5000&times=1&how=rst", (),
             [(200, 5000, "rst"), (200, size, "whole")]),
            ("/_mode/cut-every/f/3.mp3?after=5000&times=1&how=silent", ("Range: bytes=100-",),
             [(206, 5000, "silent"), (206, size - 100, "whole")]),
        ]
        for path, headers, answers in cases:
            for turn, (status, length, ended) in enumerate(answers):
                with self.subTest(path=path, turn=turn):
                    got, _, body, how = fetch(self.port, path, headers)
                    self.assertEqual((got, len(body), how), (status, length, ended))
                    start = int(re.search(r"\d+", headers[0]).group()) if headers else 0
                    self.assertEqual(body, self.song[start:start + length])

    def test_if_range(self):
        _, fields, _, _ = fetch(self.port, "/x/3.mp3")
        etag = fields["ETag"]
        cases = [
            # (mode, If-Range, status expected for "Range: bytes=1000-")
            ("ok", etag, 206), ("ok", '"another"', 200),
            ("ifrange-whole", etag, 200), ("ifrange-ignored", '"another"', 206),
        ]
        for mode, if_range, status in cases:
            with self.subTest(mode=mode, if_range=if_range):
                got, _, body, how = fetch(self.port, f"/_mode/{mode}/x/3.mp3",
                                          ("Range: bytes=1000-", f"If-Range: {if_range}"),
                                          timeout=SECONDS * 3)
                self.assertEqual((got, how), (status, "whole"))
                self.assertEqual(body, self.song[1000 if status == 206 else 0:])

    def test_a_retagged_version_is_the_same_audio_after_a_longer_tag(self):
        def tag_size(data):
            return 10 + sum((data[6 + i] & 0x7F) << (21 - 7 * i) for i in range(4))
        with open(make_song(3, SECONDS, self.cache, tag_pad=4096), "rb") as f:
            retagged = f.read()
        self.assertEqual(tag_size(retagged) - tag_size(self.song), 4096)
        self.assertEqual(retagged[tag_size(retagged):], self.song[tag_size(self.song):])

    def test_the_steps_tell_where_the_song_is(self):
        mp3 = make_song(3, 8, self.cache, tone="steps")
        wav = os.path.join(self.cache, "decoded.wav")
        subprocess.run(["lame", "--quiet", "--decode", mp3, wav], check=True)
        with wave.open(wav) as w:
            channels = w.getnchannels()
            samples = array.array("h", w.readframes(w.getnframes()))
        if sys.byteorder != "little":
            samples.byteswap()
        samples = samples[::channels]
        rate = 44100
        whole = Recording(samples, rate, [(0, 0.0)])
        marks = whole.step_marks()
        self.assertEqual([k for _, k in marks], list(range(1, 8)))
        # Where the encoder put them, to within a millisecond.
        self.assertLess(max(abs(i / rate - k) for i, k in marks), 0.001)
        self.assertEqual(whole.skips(tolerance=0.01), [])
        # 0.3 s of song gone behind a 0.2 s silence, then 0.1 s heard twice.
        silence = array.array("h", [0] * int(0.2 * rate))
        cut = (samples[:int(2.5 * rate)] + silence + samples[int(2.8 * rate):int(5.5 * rate)]
               + samples[int(5.4 * rate):])
        skips = [round(s, 2) for _, s in Recording(cut, rate, [(0, 0.0)]).skips(tolerance=0.01)]
        self.assertEqual(skips, [0.3, -0.1])


if __name__ == "__main__":
    unittest.main()
