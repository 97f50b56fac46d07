# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The local stream server (streamserver.py, see there for its modes) run in a
child process on a free port of 127.0.0.1, and asked what it served.

Python 3.11 standard library only.

    StreamServer(*args, log=None): .start() / .stop(); .port; .base_url
        ("http://127.0.0.1:P"); .url(n, host=None, mode=None, seconds=None)
        builds a song URL; .requests() returns the logged requests as dicts;
        .set_route(glob, mode) / .reset() change modes while it runs;
        .set_version(glob, song, tag=0) changes what a path serves (with
        `tag` more bytes of ID3v2 tag);
        .drop_connections() closes the song connections still open.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

from processes import stop_process

HERE = os.path.dirname(os.path.abspath(__file__))


class StreamServer:
    """streamserver.py in a child process on a free port of 127.0.0.1."""

    def __init__(self, *args, log=None, cache_dir=None):
        self.args = list(args)
        self.log = log
        self.cache_dir = cache_dir
        self.proc = None
        self.port = None
        self._tmp = None

    def start(self, timeout=60):
        if self.log is None:
            self._tmp = tempfile.mkdtemp(prefix="tunvelo-server-")
            self.log = os.path.join(self._tmp, "requests.jsonl")
        open(self.log, "a").close()
        cmd = [sys.executable, os.path.join(HERE, "streamserver.py"), "--port", "0",
               "--log", self.log] + self.args
        if self.cache_dir:
            cmd += ["--cache", self.cache_dir]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
        deadline = time.monotonic() + timeout
        line = ""
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line or line.startswith("READY"):
                break
        if not line.startswith("READY"):
            self.stop()
            raise RuntimeError("stream server did not start")
        self.port = int(line.split()[1])
        return self

    @property
    def base_url(self):
        return f"http://127.0.0.1:{self.port}"

    def url(self, n, host=None, mode=None, seconds=None,
            path="/Softwares/Tunvelo/live/"):
        """URL of song n; with `host` the URL names that host (reach it via http_proxy)."""
        prefix = f"/_mode/{mode}" if mode else ""
        query = f"?seconds={seconds:g}" if seconds else ""
        authority = host or f"127.0.0.1:{self.port}"
        return f"http://{authority}{prefix}{path}{n}.mp3{query}"

    def requests(self):
        """The requests logged so far, oldest first, as dicts."""
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def _control(self, path):
        with urllib.request.urlopen(self.base_url + path, timeout=5) as r:
            r.read()

    def set_route(self, glob, mode):
        """Answers paths matching `glob` in `mode` from now on."""
        self._control(f"/_control/route?glob={urllib.request.quote(glob)}&mode={mode}")

    def set_version(self, glob, song, tag=0):
        """Paths matching `glob` serve song `song`'s bytes from now on (a new
        version), its tag padded with `tag` more bytes."""
        self._control(f"/_control/version?glob={urllib.request.quote(glob)}&song={song}&tag={tag}")

    def drop_connections(self):
        """Closes every song connection still open (idle ones, say)."""
        self._control("/_control/drop")

    def reset(self):
        self._control("/_control/reset")

    def stop(self):
        if self.proc:
            stop_process(self.proc)
        self.proc = None
        if self._tmp:
            shutil.rmtree(self._tmp, ignore_errors=True)
            self._tmp = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
