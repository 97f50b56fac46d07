#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""A local MP3 stream server for tests and benchmarks (Python standard library only).

Serves generated songs: item number n is a sine tone of exactly 220 + 40*n Hz,
a 128 kbps MP3 with the ID3v2 title "Song n", made on first use and kept
(testsongs.py). How each mode sends a body is in songbodies.py, the
/_control/ requests in servercontrols.py.

Any request path whose last segment is "<n>.mp3" names song n, so the
program's own paths work unchanged, e.g. /Softwares/Tunvelo/live/7.mp3. The
query "?seconds=S" asks for a song S seconds long instead of the default, and
"?kbps=K" one at K kbps (32 to 320) instead of the server's (--kbps, default 128).

Proxy requests: an absolute target ("GET http://host/path" or
"GET http://host:80/path") is answered like "GET /path", so a client with
http_proxy pointing here reaches this server under any host name.

Every request is logged as one JSON line: {"time", "method", "target",
"host", "range", "mode", "validator", "if_range", "peer"} (peer: the client's
port, the same for requests over one connection; validator: If-None-Match),
to --log FILE (appended) or to stdout. GET /_control/connections lists every
connection accepted, as [{"time", "peer"}], requests or not.

Range requests ("bytes=a-" and "bytes=a-b") are honoured with 206 answers,
except in the modes that refuse them, and when an If-Range names another
version than the current one (then the answer is the whole song, 200).

Validators: every song answer carries an ETag (a hash of the song's bytes) and
a Last-Modified (its file's time). A request whose If-None-Match names the
current ETag (or, without If-None-Match, whose If-Modified-Since is not older
than Last-Modified) is answered "304 Not Modified". A song's version changes
at run time with GET /_control/version?glob=GLOB&song=M: paths matching GLOB
then serve song M's bytes (its tone, a new ETag); /_control/reset undoes it.
The log's "validator" field holds the request's If-None-Match.

Modes (how a song request is answered):
  ok            the song, as fast as the connection takes it
  paced         the song at exactly its bit rate (16000 bytes a second at 128 kbps)
                in slices every 20 ms (--pace F: at F times its bit rate)
  bursty        as paced, but a second's worth at once each second, give or take
                0.1 s, as a web server's rate limit sends
  404           "404 Not Found"
  500           "500 Internal Server Error"
  html          a 200 HTML page served as the song
  html-as-mp3   the same page, declared "audio/mpeg"
  gzip          the song gzip-compressed, declared "audio/mpeg" with
                "Content-Encoding: gzip" (though the client asked for
                "identity"), no validators
  cut           the song, cut off after 40 % when the request starts at byte 0;
                range requests are served in full (so a client can resume)
  cut-norange   as cut, but Range is ignored: every answer is a 200 from byte 0
                (a client that resumes gets the start of the file again)
  norange       the song, ignoring Range
  cut-once-norange  as cut-norange for the first request of each path, then
                as norange (a client that starts again from the top gets it all)
  stall         headers, then nothing until the client gives up
  trickle       headers, then 32 bytes every 250 ms
  reset         the connection is reset (TCP RST) before any answer
  redirect-loop 302 to the same path, endlessly
  long-length   the whole song, but a Content-Length 310 bytes larger than it,
                then the connection closes; a range from the song's end on is
                answered "416" with "Content-Range: bytes */<size>"
  splice        no ETag, no Last-Modified; cut as "cut", and a range request
                is answered 206 with the same bytes of the next song (a file
                spliced from two answers is then the wrong song from the cut)
  endless       no Content-Length, no validators: the song again and again,
                never ending, at 40000 bytes a second
  rst-mid, silent-mid, cut-every, ifrange-whole, ifrange-ignored
                as real servers and the paths to them are rude: a reset or a
                silence mid-body, breaks of every answer again and again,
                If-Range not heeded (songbreaks.py)

Songs that tell where they are: "?tone=steps" (or --tone steps for every
song) serves a tone that steps every second of the song (testsongs.py), and
GET /_control/version?glob=GLOB&song=M&tag=B serves song M with B more bytes
of ID3v2 tag: the same audio after a longer tag.

A mode is chosen, first match wins:
  1. per request, by a path prefix "/_mode/<mode>/", e.g. /_mode/404/live/3.mp3;
  2. per path, by --route GLOB=MODE at start or at run time through
     GET /_control/route?glob=GLOB&mode=MODE (GET /_control/reset clears them);
  3. for the whole server, by --mode MODE (default ok).
GET /_control/drop closes every song connection still open, as a server
does with connections idle for long (its client paused).

A server stopped and started again with the same --port (and --log) stands
for a server that restarts: the port is bound with SO_REUSEADDR.

Command line:
  streamserver.py [--port P] [--bind ADDR] [--mode MODE] [--route GLOB=MODE]...
                  [--log FILE] [--cache DIR] [--seconds S] [--kbps K] [--pregen N,N,...]
                  [--port-file FILE] [--pace F] [--tone sine|steps]
                  [--break-after B] [--break-times K] [--break-how fin|rst|silent]
Prints "READY <port>" on stdout once it listens (port 0 picks a free port).
"""

import argparse
import email.utils
import fnmatch
import gzip
import hashlib
import json
import os
import re
import socket
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from servercontrols import MODES, ServerControls
from songbodies import BREAKS, SongBodies
from songbreaks import IF_RANGE_MODES, SongBreaks, parse_break_defaults
from testsongs import (BITRATE_BYTES_PER_SECOND, DEFAULT_KBPS, DEFAULT_SECONDS, KBPS_CHOICES,
                       TONES, default_cache_dir, make_song)

HTML_PAGE = (b"<!DOCTYPE html>\n<html><head><title>Welcome</title></head>"
             b"<body><h1>Welcome to our site</h1><p>" + b"Nothing to hear here. " * 200 +
             b"</p></body></html>\n")


class StreamServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    pace = 1.0  # paced and bursty answers go at this many times the bit rate

    def __init__(self, address, mode="ok", routes=None, log=None, cache_dir=None,
                 seconds=DEFAULT_SECONDS, kbps=DEFAULT_KBPS, tone="sine", break_defaults=None):
        super().__init__(address, Handler)
        self.tone = tone
        self.break_defaults = break_defaults or parse_break_defaults()
        self.break_counts = {}  # (mode, path): answers broken so far
        self.mode = mode
        self.routes = list(routes or [])
        self.log_file = log
        self.cache_dir = cache_dir or default_cache_dir()
        self.seconds = seconds
        self.kbps = kbps
        self.versions = []  # (glob, song number, tag padding) triples, newest first
        self.lock = threading.Lock()
        self.cut_paths = set()  # cut-once-norange: the paths already cut once
        self.song_sockets = set()  # open song connections, for /_control/drop
        self.connections = []  # (time, client port) of each connection accepted

    def handle_error(self, request, client_address):
        # A client that hangs up mid-song (a player switching songs) is normal
        # here; anything else is reported as usual.
        error = sys.exc_info()[1]
        if isinstance(error, (ConnectionResetError, BrokenPipeError)):
            return
        # A song being made (sox, lame) when Ctrl+C stopped the server and
        # its process group (the demo, with the program fetching starts in
        # the background): the server ends anyway.
        if isinstance(error, subprocess.CalledProcessError) and error.returncode < 0:
            return
        super().handle_error(request, client_address)

    def log_request_line(self, record):
        line = json.dumps(record) + "\n"
        with self.lock:
            if self.log_file:
                with open(self.log_file, "a", encoding="utf-8") as f:
                    f.write(line)
            else:
                sys.stdout.write(line)
                sys.stdout.flush()

    def song_for(self, path, n):
        """The song a path serves, and its tag's padding: (number, bytes)."""
        with self.lock:
            for glob, song, tag_pad in self.versions:
                if fnmatch.fnmatchcase(path, glob):
                    return song, tag_pad
        return n, 0

    def mode_for(self, path):
        with self.lock:
            for glob, mode in self.routes:
                if fnmatch.fnmatchcase(path, glob):
                    return mode
        return self.mode


class Handler(ServerControls, SongBodies, SongBreaks, BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TunveloTestServer/1.0"
    bytes_per_second = BITRATE_BYTES_PER_SECOND

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def setup(self):
        super().setup()
        with self.server.lock:
            self.server.connections.append((time.time(), self.client_address[1]))

    def do_HEAD(self):
        self.handle_request(head=True)

    def do_GET(self):
        self.handle_request(head=False)

    def handle_request(self, head):
        target = self.path
        parsed = urllib.parse.urlsplit(target)
        path = parsed.path or "/"
        query = urllib.parse.parse_qs(parsed.query)
        self.query = query

        mode = None
        m = re.match(r"^/_mode/([a-z0-9-]+)(/.*)$", path)
        if m:
            mode, path = m.group(1), m.group(2)
        if mode is None:
            mode = self.server.mode_for(path)

        self.server.log_request_line({
            "time": time.time(), "method": self.command, "target": target,
            "host": self.headers.get("Host"), "range": self.headers.get("Range"),
            "mode": mode, "validator": self.headers.get("If-None-Match"),
            "if_range": self.headers.get("If-Range"),
            "peer": self.client_address[1],
        })

        if path.startswith("/_control/"):
            return self.control(path, query)

        if mode not in MODES:
            return self.simple(400, "text/plain", f"unknown mode {mode}\n".encode(), head)
        if mode == "reset":
            return self.reset()
        if mode == "redirect-loop":
            self.send_response(302)
            self.send_header("Location", target if parsed.scheme else self.path)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if mode == "404":
            return self.simple(404, "text/html", b"<html><body>Not Found</body></html>\n", head)
        if mode == "500":
            return self.simple(500, "text/html", b"<html><body>Internal Server Error</body></html>\n", head)
        if mode == "html":
            return self.simple(200, "text/html; charset=utf-8", HTML_PAGE, head)
        if mode == "html-as-mp3":
            return self.simple(200, "audio/mpeg", HTML_PAGE, head)

        song = re.search(r"(?:^|/)(\d+)\.mp3$", path)
        if not song:
            return self.simple(404, "text/plain", b"not found\n", head)
        seconds = float(query.get("seconds", [self.server.seconds])[0])
        kbps = int(query.get("kbps", [self.server.kbps])[0])
        if kbps not in KBPS_CHOICES:
            return self.simple(400, "text/plain", b"unknown bit rate\n", head)
        # A paced answer goes at the song's own bit rate (times --pace).
        self.bytes_per_second = int(kbps * 1000 // 8 * self.server.pace)
        tone = query.get("tone", [self.server.tone])[0]
        if tone not in TONES:
            return self.simple(400, "text/plain", b"unknown tone\n", head)
        n, tag_pad = self.server.song_for(path, int(song.group(1)))
        if mode == "splice" and self.headers.get("Range"):
            n = n % 24 + 1
        song_path = make_song(n, seconds, self.server.cache_dir, kbps, tone, tag_pad)
        with open(song_path, "rb") as f:
            data = f.read()
        if mode == "gzip":
            return self.simple(200, "audio/mpeg", gzip.compress(data, mtime=0), head,
                               {"Content-Encoding": "gzip"})
        self.send_song(data, mode, head, os.path.getmtime(song_path))

    def simple(self, code, content_type, body, head, headers=None):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def reset(self):
        # SO_LINGER with a zero timeout makes close() send a RST.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close_connection = True
        self.connection.close()

    def parse_range(self, size):
        header = self.headers.get("Range")
        if not header:
            return None
        m = re.match(r"^bytes=(\d*)-(\d*)$", header.strip())
        if not m or (m.group(1) == "" and m.group(2) == ""):
            return None
        if m.group(1) == "":
            start = max(0, size - int(m.group(2)))
            end = size - 1
        else:
            start = int(m.group(1))
            end = int(m.group(2)) if m.group(2) else size - 1
        return start, min(end, size - 1)

    def not_modified(self, etag, mtime):
        """True when the request's validators name this version of the song."""
        none_match = self.headers.get("If-None-Match")
        if none_match is not None:
            return etag in [v.strip() for v in none_match.split(",")] or none_match.strip() == "*"
        since = self.headers.get("If-Modified-Since")
        if since:
            try:
                return int(mtime) <= email.utils.parsedate_to_datetime(since).timestamp()
            except (TypeError, ValueError):
                return False
        return False

    def send_song(self, data, mode, head, mtime=0.0):
        size = len(data)
        etag = '"' + hashlib.sha1(data).hexdigest()[:16] + '"'
        last_modified = email.utils.formatdate(int(mtime), usegmt=True)
        validators = mode not in ("splice", "endless")
        if mode == "endless":
            return self.send_endless(data, head)
        if validators and self.not_modified(etag, mtime):
            self.send_response(304)
            self.send_header("ETag", etag)
            self.send_header("Last-Modified", last_modified)
            self.end_headers()
            return
        if mode == "cut-once-norange":
            with self.server.lock:
                first = self.path not in self.server.cut_paths
                self.server.cut_paths.add(self.path)
            mode = "cut-norange" if first else "norange"
        honour_range = mode not in ("cut-norange", "norange")
        rng = self.parse_range(size) if honour_range else None
        # If-Range: the range only of the version it names, else the whole song.
        if_range = self.headers.get("If-Range")
        rng = self.range_despite_if_range(
            mode, rng, if_range,
            bool(if_range) and validators and if_range.strip() in (etag, last_modified))
        if rng and rng[0] >= size:
            self.send_response(416)
            self.send_header("Content-Range", f"bytes */{size}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        start, end = rng if rng else (0, size - 1)
        self.send_response(206 if rng else 200)
        self.send_header("Content-Type", "audio/mpeg")
        claimed = end - start + 1 + (310 if mode == "long-length" else 0)
        self.send_header("Content-Length", str(claimed))
        if validators:
            self.send_header("ETag", etag)
            self.send_header("Last-Modified", last_modified)
        if mode == "long-length":
            self.send_header("Connection", "close")
            self.close_connection = True
        if honour_range:
            self.send_header("Accept-Ranges", "bytes")
        if rng:
            self.send_header("Content-Range", f"bytes {start}-{end}/{size}")
        self.end_headers()
        if head:
            return
        body = data[start:end + 1]
        with self.server.lock:
            self.server.song_sockets.add(self.connection)
        try:
            # The If-Range modes send at the bit rate: a break can reach them.
            self.send_body(body, "paced" if mode in IF_RANGE_MODES else mode, start, size)
        finally:
            with self.server.lock:
                self.server.song_sockets.discard(self.connection)


def start_in_thread(port=0, bind="127.0.0.1", **kwargs):
    """Starts a server in a background thread of this process; returns it.

    server.server_address[1] is its port; server.shutdown() stops it."""
    server = StreamServer((bind, port), **kwargs)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main(argv=None):
    parser = argparse.ArgumentParser(description="Local MP3 stream server for tests.")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--mode", default="ok", choices=MODES)
    parser.add_argument("--route", action="append", default=[], metavar="GLOB=MODE")
    parser.add_argument("--log", default=None)
    parser.add_argument("--cache", default=None)
    parser.add_argument("--seconds", type=float, default=DEFAULT_SECONDS)
    parser.add_argument("--kbps", type=int, default=DEFAULT_KBPS, choices=KBPS_CHOICES)
    parser.add_argument("--pregen", default="", help="songs to make before listening, e.g. 1,2,3")
    parser.add_argument("--port-file", default=None)
    parser.add_argument("--pace", type=float, default=1.0,
                        help="paced and bursty answers at this many times the bit rate")
    parser.add_argument("--tone", default="sine", choices=TONES)
    parser.add_argument("--break-after", type=int, default=None)
    parser.add_argument("--break-times", type=int, default=None)
    parser.add_argument("--break-how", default=None, choices=BREAKS)
    args = parser.parse_args(argv)

    routes = []
    for r in args.route:
        glob, _, mode = r.rpartition("=")
        if mode not in MODES:
            parser.error(f"unknown mode in --route {r}")
        routes.append((glob, mode))
    for n in filter(None, args.pregen.split(",")):
        make_song(int(n), args.seconds, args.cache, args.kbps, args.tone)

    server = StreamServer((args.bind, args.port), mode=args.mode, routes=routes,
                          log=args.log, cache_dir=args.cache, seconds=args.seconds,
                          kbps=args.kbps, tone=args.tone,
                          break_defaults=parse_break_defaults(
                              args.break_after, args.break_times, args.break_how))
    server.pace = args.pace
    port = server.server_address[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write(f"{port}\n")
        os.replace(args.port_file + ".tmp", args.port_file)
    print(f"READY {port}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
