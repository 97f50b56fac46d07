# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""A real nginx serving the generated test songs, each at a rate limit of its
own (`limit_rate`), as a web server with a rate limit sends them: a second's
worth at a time.

Python 3.11 standard library only; needs nginx (the nginx-light package).

    NginxServer(songs, rate_factor=1.25, rates=None, tone="sine"): .start() /
        .stop() (or use it as a context manager). `songs` maps song numbers
        to (kbps, seconds); song n is served at /Softwares/Tunvelo/live/<n>.mp3
        (the program's own path) with `limit_rate` set to rate_factor times
        its bit rate, or to rates[n] bytes a second when `rates` names it, in
        a location of its own; `tone` is testsongs.py's (all songs). .port;
        .requests() the access log as dicts {"request", "status", "bytes",
        "range", "if_range", "content_range", "time", "request_time",
        "began", "offset"} (bytes: of the body sent; time: the wall clock
        when the answer ended, began: when its request came; offset: the
        answer's first byte of the song).
    .halt() stops nginx as a server that goes away mid-song: the answers
        still going are cut off (their connections closed, after what nginx
        had sent) and logged with the bytes they sent; .resume() starts it
        again on the same port with the same songs, its logs appended to.
    .unread() the bytes nginx has sent that its clients have not read yet:
        what the kernel holds in the connections to its port.

nginx runs in the foreground as a child of this process, with a config it
writes in its own folder (prefix, pid file, temporary folders, logs), on a
free port of 127.0.0.1 only. The program reaches it through http_proxy:
nginx answers a proxy's absolute target ("GET http://host/path") as a
request for the path. A request is logged when its answer ends, so an
answer still going is in .requests() only after it ends or a .halt().
"""

import json
import os
import re
import signal
import shutil
import subprocess
import tempfile
import urllib.request

from processes import free_port, stop_process, wait_until
from testsongs import make_song

SONG_PATH = "/Softwares/Tunvelo/live/{}.mp3"

# A master process: its graceful stop (SIGQUIT) lets the worker log the
# answers it cuts off, which a single process's stop does not; the worker
# cuts them off at once.
CONFIG = """\
daemon off;
{user}master_process on;
worker_processes 1;
worker_shutdown_timeout 1ms;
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
        '{{"request":"$request","status":$status,"bytes":$body_bytes_sent,"range":"$http_range",'
        '"if_range":"$http_if_range","content_range":"$sent_http_content_range",'
        '"time":$msec,"request_time":$request_time}}';
    access_log {dir}/access.log tests;
    server {{
        listen 127.0.0.1:{port};
        root {dir}/www;
        location = /_ready {{ access_log off; return 204; }}
{locations}
    }}
}}
"""


CONTENT_RANGE = re.compile(r"^bytes (\d+)-")
TCP_ESTABLISHED = "01"  # a connection's state in /proc/net/tcp


class NginxServer:
    def __init__(self, songs, rate_factor=1.25, rates=None, tone="sine"):
        self.songs = dict(songs)
        self.rate_factor = rate_factor
        self.rates = dict(rates or {})
        self.tone = tone
        self.dir = None
        self.proc = None
        self.port = None

    def rate(self, n):
        """The bytes a second song n is sent at."""
        if n in self.rates:
            return int(self.rates[n])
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
            shutil.copyfile(make_song(n, seconds, kbps=kbps, tone=self.tone), target)
            os.chmod(target, 0o644)
            # makedirs' mode is cut by the umask (077 on some machines).
            folder = os.path.dirname(target)
            while folder != self.dir:
                os.chmod(folder, 0o755)
                folder = os.path.dirname(folder)
            locations.append(f"        location = {path} {{ limit_rate {self.rate(n)}; }}")
        self.port = free_port()
        with open(self._config(), "w", encoding="utf-8") as f:
            # Started by root, the worker stays root: it reads the songs
            # wherever the test's folders are, whatever their modes.
            user = "user root;\n" if os.geteuid() == 0 else ""
            f.write(CONFIG.format(user=user, dir=self.dir, port=self.port,
                                  locations="\n".join(locations)))
        return self.resume(timeout)

    def _config(self):
        return os.path.join(self.dir, "nginx.conf")

    def resume(self, timeout=20):
        """Starts nginx (again, after .halt()) on its port; returns once it answers."""
        self.proc = subprocess.Popen(["nginx", "-p", self.dir, "-c", self._config()],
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

    def halt(self, timeout=10):
        """Stops nginx, its folder, port and logs kept for .resume(): the
        answers still going end where they are, each logged."""
        self.proc.send_signal(signal.SIGQUIT)
        self.proc.wait(timeout)
        self.proc.stderr.close()
        self.proc = None

    def requests(self):
        """What nginx served so far, in the order the answers ended."""
        path = os.path.join(self.dir, "access.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            records = [json.loads(line) for line in f if line.strip()]
        for r in records:
            r["began"] = r["time"] - r["request_time"]
            m = CONTENT_RANGE.match(r["content_range"])
            r["offset"] = int(m.group(1)) if m else 0
        return records

    def unread(self):
        """Bytes nginx has sent that its clients have not read yet, as the
        kernel holds them (/proc/net/tcp): in nginx's send queues, and in
        the receive queues of its clients on this machine."""
        port = f":{self.port:04X}"
        total = 0
        with open("/proc/net/tcp", encoding="ascii") as f:
            next(f)
            for line in f:
                fields = line.split()
                local, remote, state = fields[1], fields[2], fields[3]
                sending, receiving = (int(q, 16) for q in fields[4].split(":"))
                if state != TCP_ESTABLISHED:
                    continue
                if local.endswith(port):
                    total += sending
                elif remote.endswith(port):
                    total += receiving
        return total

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
