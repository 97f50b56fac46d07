# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The songs the local stream server serves, made on first use.

Song n is a sine tone of exactly 220 + 40*n Hz, a constant bit rate MP3 (128
kbps unless asked otherwise) with the ID3v2 title "Song n", made with sox and
lame into a cache directory and kept there, so that parallel servers and
later runs share them.

Two variants tell more than which song plays:
  tone="steps"  a tone that steps at every whole second of the song: second k
                is step_frequency(k) Hz (the same for every n), so that a
                recording says where in the song it is (sound.py's
                Recording.step_marks() and .skips()), to within a few ms;
  tag_pad=B     the ID3v2 tag padded with B more bytes: the same bytes of
                audio after a longer tag, as a song re-tagged on the server.
"""

import array
import math
import os
import subprocess
import sys
import tempfile
import threading
import wave

DEFAULT_KBPS = 128
# The bit rates lame makes at constant rate that tests ask for.
KBPS_CHOICES = (32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320)
BITRATE_BYTES_PER_SECOND = DEFAULT_KBPS * 1000 // 8
DEFAULT_SECONDS = 20.0


def tone_frequency(n):
    """The tone of song n in Hz."""
    return 220 + 40 * n


STEP_BASE_HZ = 400
STEP_HZ = 40
TONES = ("sine", "steps")


def step_frequency(k):
    """The tone of a "steps" song during its second k (from 0)."""
    return STEP_BASE_HZ + STEP_HZ * k


def steps_wav(seconds, cache_dir):
    """The "steps" tone as a WAV in the cache (the same for every song): made
    once, as it is slow to make in Python. Call with _make_lock held."""
    path = os.path.join(cache_dir, f"steps-{seconds:g}s.wav")
    if not os.path.exists(path):
        tmp = f"{path}.{os.getpid()}.tmp"  # parallel servers share the cache
        write_steps_wav(tmp, seconds)
        os.replace(tmp, path)
    return path


def write_steps_wav(path, seconds):
    """A 44100 Hz stereo WAV of the "steps" tone: phase-continuous, so that
    the steps themselves add no click."""
    rate = 44100
    samples = array.array("h")
    phase = 0.0
    for i in range(int(seconds * rate)):
        phase += 2 * math.pi * step_frequency(i // rate) / rate
        v = int(16384 * math.sin(phase))
        samples.append(v)
        samples.append(v)
    if sys.byteorder != "little":
        samples.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())


def default_cache_dir():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(tempfile.gettempdir(), "tunvelo-cache")
    return os.path.join(base, "tunvelo-test-songs")


_make_lock = threading.Lock()


def retag(song, path, tag_pad):
    """Writes to `path` the song at `song` with `tag_pad` bytes of padding
    added to its ID3v2 tag (lame writes one without a footer): the same
    bytes of audio after a longer tag."""
    with open(song, "rb") as f:
        data = f.read()
    size = 10 + sum((data[6 + i] & 0x7F) << (21 - 7 * i) for i in range(4))
    body = size - 10 + tag_pad
    header = data[:6] + bytes((body >> shift) & 0x7F for shift in (21, 14, 7, 0))
    tmp = f"{path}.{os.getpid()}.tmp"  # parallel servers share the cache
    with open(tmp, "wb") as f:
        f.write(header + data[10:size] + b"\0" * tag_pad + data[size:])
    os.replace(tmp, path)
    return path


def make_song(n, seconds=DEFAULT_SECONDS, cache_dir=None, kbps=DEFAULT_KBPS, tone="sine",
              tag_pad=0):
    """Returns the path of song n (seconds long, at kbps), making it with sox and lame if needed."""
    if tone not in TONES:
        raise ValueError(f"unknown tone {tone}")
    cache_dir = cache_dir or default_cache_dir()
    os.makedirs(cache_dir, exist_ok=True)
    name = f"song{n}-{seconds:g}s" + ("" if kbps == DEFAULT_KBPS else f"-{kbps}k")
    name += ("" if tone == "sine" else f"-{tone}") + (f"-tag{tag_pad}" if tag_pad else "") + ".mp3"
    path = os.path.join(cache_dir, name)
    if os.path.exists(path):
        return path
    if tag_pad:
        return retag(make_song(n, seconds, cache_dir, kbps, tone), path, tag_pad)
    with _make_lock:
        if os.path.exists(path):
            return path
        with tempfile.TemporaryDirectory(dir=cache_dir) as tmp:
            wav = os.path.join(tmp, "song.wav")
            mp3 = os.path.join(tmp, "song.mp3")
            if tone == "steps":
                wav = steps_wav(seconds, cache_dir)
            else:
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
