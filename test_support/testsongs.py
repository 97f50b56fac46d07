# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The songs the local stream server serves, made on first use.

Song n is a sine tone of exactly 220 + 40*n Hz, a constant bit rate MP3 (128
kbps unless asked otherwise) with the ID3v2 title "Song n", made with sox and
lame into a cache directory and kept there, so that parallel servers and
later runs share them."""

import os
import subprocess
import tempfile
import threading

DEFAULT_KBPS = 128
# The bit rates lame makes at constant rate that tests ask for.
KBPS_CHOICES = (32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320)
BITRATE_BYTES_PER_SECOND = DEFAULT_KBPS * 1000 // 8
DEFAULT_SECONDS = 20.0


def tone_frequency(n):
    """The tone of song n in Hz."""
    return 220 + 40 * n


def default_cache_dir():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(tempfile.gettempdir(), "tunvelo-cache")
    return os.path.join(base, "tunvelo-test-songs")


_make_lock = threading.Lock()


def make_song(n, seconds=DEFAULT_SECONDS, cache_dir=None, kbps=DEFAULT_KBPS):
    """Returns the path of song n (seconds long, at kbps), making it with sox and lame if needed."""
    cache_dir = cache_dir or default_cache_dir()
    os.makedirs(cache_dir, exist_ok=True)
    name = f"song{n}-{seconds:g}s.mp3" if kbps == DEFAULT_KBPS else f"song{n}-{seconds:g}s-{kbps}k.mp3"
    path = os.path.join(cache_dir, name)
    if os.path.exists(path):
        return path
    with _make_lock:
        if os.path.exists(path):
            return path
        with tempfile.TemporaryDirectory(dir=cache_dir) as tmp:
            wav = os.path.join(tmp, "song.wav")
            mp3 = os.path.join(tmp, "song.mp3")
            subprocess.run(
                ["sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", wav,
                 "synth", f"{seconds:g}", "sine", str(tone_frequency(n)), "vol", "0.5"],
                check=True)
            subprocess.run(
                ["lame", "--quiet", "-b", str(kbps), "--cbr", "--add-id3v2",
                 "--tt", f"Song {n}", wav, mp3],
                check=True)
            os.replace(mp3, path)  # atomic: parallel servers share the cache
    return path
