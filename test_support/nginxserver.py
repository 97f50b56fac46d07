# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""A real nginx serving the generated test songs, each at a rate limit of its
own (`limit_rate`), as a web server with a rate limit sends them: a second's
worth at a time.

Python 3.11 standard library only; needs nginx (the nginx-light package).

    NginxServer(songs, rate_factor=1.25): .start() / .stop() (or use it as a
        context manager). `songs` maps song numbers to (kbps, seconds); song
        n is served at /Softwares/Tunvelo/live/<n>.mp3 (the program's own
        path) with `limit_rate` set to rate_factor times its bit rate, in a
        location of its own. .port; .requests() the access log as dicts
        {"request", "status", "bytes", "range"} (bytes: of the body sent).

nginx runs in the foreground as a child of this process, with a config it
writes in its own folder (prefix, pid file, temporary folders, logs), on a
free port of 127.0.0.1 only. The program reaches it through http_proxy:
nginx answers a proxy's absolute target ("GET http://host/path") as a
request for the path.
"""

import json
import os
import shutil
import subprocess
import tempfile
import urllib.request

from processes import free_port, stop_process, wait_until
from testsongs import make_song

SONG_PATH = "/Softwares/Tunvelo/live/{}.mp3"

CONFIG = """\
daemon off;
master_process off;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log warn;
events {{ worker_connections 64; }}
http {{
    default_type audio/mpeg;
    sendfile on;
    client_body_temp_path {dir}/tmp/body;
    proxy_temp_path {dir}/tmp/proxy;
    fastcgi_temp_path {dir}/tmp/fastcgi;
    uwsgi_temp_path {dir}/tmp/uwsgi;
    scgi_temp_path {dir}/tmp/scgi;
    log_format tests escape=json
        '{{"request":"$request","status":$status,"bytes":$body_bytes_sent,"range":"$http_range"}}';
    access_log {dir}/access.log tests;
    server {{
        listen 127.0.0.1:{port};
        root {dir}/www;
        location = /_ready {{ access_log off; return 204; }}
{locations}
    }}
}}
"""


class NginxServer:
    def __init__(self, songs, rate_factor=1.25):
        self.songs = dict(songs)
        self.rate_factor = rate_factor
        self.dir = None
        self.proc = None
        self.port = None

    def rate(self, n):
        """The bytes a second song n is sent at."""
        kbps, _ = self.songs[n]
        return int(kbps * 1000 // 8 * self.rate_factor)

    def start(self, timeout=20):
        self.dir = tempfile.mkdtemp(prefix="tunvelo-nginx-")
        # nginx's workers may run as another user: everything they read is
        # readable by all.
        os.chmod(self.dir, 0o755)
        os.makedirs(os.path.join(self.dir, "tmp"))
        www = os.path.join(self.dir, "www")
        locations = []
        for n, (kbps, seconds) in sorted(self.songs.items()):
            path = SONG_PATH.format(n)
            target = os.path.join(www, path.lstrip("/"))
            os.makedirs(os.path.dirname(target), mode=0o755, exist_ok=True)
            shutil.copyfile(make_song(n, seconds, kbps=kbps), target)
            os.chmod(target, 0o644)
            locations.append(f"        location = {path} {{ limit_rate {self.rate(n)}; }}")
        self.port = free_port()
        config = os.path.join(self.dir, "nginx.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(CONFIG.format(dir=self.dir, port=self.port, locations="\n".join(locations)))
        self.proc = subprocess.Popen(["nginx", "-p", self.dir, "-c", config],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

        def listening():
            if self.proc.poll() is not None:
                raise RuntimeError("nginx ended at start: " + self.proc.stderr.read())
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/_ready", timeout=2):
                    return True
            except OSError:
                return False

        wait_until(listening, timeout, "nginx")
        return self

    def requests(self):
        """What nginx served so far, oldest first."""
        path = os.path.join(self.dir, "access.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def errors(self):
        """nginx's error log (warnings and worse)."""
        path = os.path.join(self.dir, "error.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8") as f:
            return f.read()

    def stop(self):
        if self.proc:
            stop_process(self.proc)
            self.proc.stderr.close()
            self.proc = None
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
