# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Private audio and what was heard: a PulseAudio null sink, a recorder of its
monitor, and the songs' tones.

Python 3.11 standard library only.

    PulseAudio(debug_log=False): a private PulseAudio daemon with one null
        sink "nullsink", in its own XDG_RUNTIME_DIR, so tests can run side by
        side. .start() / .stop() (or use it as a context manager); .server is
        the address for PULSE_SERVER; .env() the variables to give to
        children. With debug_log, .underruns() counts the times a client's
        stream ran out of audio while it played, as the sound server saw it:
        a judge of breaks that changes nothing in how the output starts.
    Recorder(pulse_server): records nullsink.monitor (mono, 44100 Hz) with
        parec in the background. .start() returns once samples flow;
        .stop() returns a Recording. Recorder.now() is the clock its
        timestamps use (time.monotonic).
    Recording: .samples (array of int16), .rate, and
        .time_of(index)            monotonic time at which sample `index` arrived
        .first_sound(after=None)   monotonic time of the first non-silent sample
        .dominant_frequency(start=None, end=None)  Hz of the tone between two
                                   monotonic times (None: whole recording)
        .song(start=None, end=None)  the song number whose tone that is, or None
        .silent_gaps(start=None, end=None, min_ms=50, trailing=False)
                                   [(monotonic start, ms)]; with trailing, a
                                   silence still going at `end` counts too
        .rms(start=None, end=None)
        .tone_level(hz, start=None, end=None)  amplitude of one frequency, so
                                   that tones heard together can be told apart
        .step_marks(start=None, end=None)  for a "steps" song (testsongs.py):
                                   [(sample index, k)] where the tone steps
                                   into the song's second k
        .silent_samples(i, j, min_ms=10)  samples in silent runs of at least
                                   min_ms between sample indices i and j
        .skips(start=None, end=None, tolerance=0.08)  [(monotonic time, s)]
                                   song time skipped (+) or heard twice (-)
                                   between two step marks, silences aside
    record(seconds, pulse_server=None): a Recording of that many seconds.
    tone_frequency(n), song_for_frequency(hz): the songs' tones (testsongs.py).
"""

import array
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from processes import stop_process, wait_until
from songplace import SILENCE_THRESHOLD, SongPlace
from testsongs import tone_frequency

RATE = 44100


def song_for_frequency(hz, tolerance=8.0):
    """The song number whose tone is `hz`, or None."""
    if hz is None:
        return None
    n = round((hz - 220) / 40)
    if n < 1 or abs(tone_frequency(n) - hz) > tolerance:
        return None
    return n


class PulseAudio:
    """A private PulseAudio daemon with a null sink named "nullsink"."""

    # What PulseAudio 16 logs at debug level when a playing stream has
    # nothing for the sink to take (not when it is corked, or drained).
    UNDERRUN = "Implicit underrun of '"

    def __init__(self, debug_log=False):
        self.dir = None
        self.proc = None
        self.server = None
        self.debug_log = debug_log
        self.log = None

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="tunvelo-pulse-")
        runtime = os.path.join(self.dir, "run")
        home = os.path.join(self.dir, "home")
        os.makedirs(runtime, mode=0o700)
        os.makedirs(home)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=home,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"))
        env.pop("PULSE_SERVER", None)
        self.log = os.path.join(self.dir, "pulse.log")
        logging = ([f"--log-target=file:{self.log}", "--log-level=debug", "--log-time=1"]
                   if self.debug_log
                   else ["--log-target=stderr", "--log-level=error"])
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             *logging,
             "--load=module-native-protocol-unix auth-anonymous=1",
             "--load=module-null-sink sink_name=nullsink rate=44100 channels=2"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        socket_path = os.path.join(runtime, "pulse", "native")
        self.server = "unix:" + socket_path

        def ready():
            if self.proc.poll() is not None:
                raise RuntimeError("pulseaudio exited at start")
            return os.path.exists(socket_path) and subprocess.run(
                ["pactl", "--server", self.server, "info"], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0

        wait_until(ready, 15, "pulseaudio")
        subprocess.run(["pactl", "--server", self.server, "set-default-sink", "nullsink"],
                       check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def env(self):
        """Variables that send a child's sound to the null sink."""
        return {"PULSE_SERVER": self.server, "TUNVELO_TEST_PULSE_SERVER": self.server}

    def underruns(self):
        """How many times so far a client's stream ran out of audio while it
        played (needs debug_log)."""
        if not self.debug_log:
            raise RuntimeError("PulseAudio(debug_log=True) counts underruns")
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return sum(self.UNDERRUN in line for line in f)
        except FileNotFoundError:
            return 0

    def stop(self):
        if self.proc:
            stop_process(self.proc)
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
        self.proc = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class Recording(SongPlace):
    """Mono int16 samples with the monotonic time at which each block arrived."""

    def __init__(self, samples, rate, blocks):
        self.samples = samples
        self.rate = rate
        self._blocks = blocks  # [(first sample index, arrival time of the block's end)]

    def time_of(self, index):
        """Monotonic time at which the block holding sample `index` arrived."""
        return self._arrival_of(index)

    def index_at(self, t):
        """First sample index whose block arrived at or after monotonic time t."""
        if t is None:
            return 0
        previous_end = 0
        for first, arrived in self._blocks:
            if arrived >= t:
                return previous_end
            previous_end = first
        return len(self.samples)

    def _range(self, start, end):
        i = self.index_at(start) if start is not None else 0
        j = self.index_at(end) if end is not None else len(self.samples)
        return i, max(i, j)

    def first_sound(self, after=None):
        """Monotonic time of the first sample above the silence threshold, or None."""
        i, _ = self._range(after, None)
        s = self.samples
        for k in range(i, len(s)):
            if abs(s[k]) > SILENCE_THRESHOLD:
                return self._arrival_of(k)
        return None

    def _arrival_of(self, index):
        # Blocks are stored with their first index; the arrival time belongs to
        # the block that contains `index`.
        result = None
        for first, arrived in self._blocks:
            if first > index:
                break
            result = arrived
        return result

    def rms(self, start=None, end=None):
        i, j = self._range(start, end)
        if j <= i:
            return 0.0
        total = 0
        for v in self.samples[i:j]:
            total += v * v
        return (total / (j - i)) ** 0.5

    def dominant_frequency(self, start=None, end=None):
        """The tone's frequency in Hz from zero crossings of the loud samples, or None."""
        i, j = self._range(start, end)
        s = self.samples
        # Zero crossings with hysteresis: the sign flips only once the signal
        # has gone past +-half the silence threshold, so noise never counts.
        hysteresis = SILENCE_THRESHOLD // 2
        # Half periods longer than this are a silence (a gap, an underrun)
        # between two stretches of tone, not part of it: counting them would
        # lower the figure. The lowest song tone, 260 Hz, has 1.9 ms.
        longest_half_period = self.rate // 100
        half_periods = 0
        sound_samples = 0
        loud = 0
        sign = 0
        last_cross = None
        for k in range(i, j):
            v = s[k]
            if abs(v) > SILENCE_THRESHOLD:
                loud += 1
            if v > hysteresis and sign <= 0 or v < -hysteresis and sign >= 0:
                if sign != 0:
                    if last_cross is not None and k - last_cross <= longest_half_period:
                        half_periods += 1
                        sound_samples += k - last_cross
                    last_cross = k
                sign = 1 if v > 0 else -1
        if loud < self.rate * 0.05 or half_periods < 3 or sound_samples <= 0:
            return None
        return half_periods / (2 * sound_samples / self.rate)

    def song(self, start=None, end=None):
        return song_for_frequency(self.dominant_frequency(start, end))

    def tone_level(self, hz, start=None, end=None):
        """The amplitude of the `hz` component between two times (Goertzel),
        on the scale of the samples: a full-scale sine of that frequency gives
        about 32767. Tones mixed together each keep their own level."""
        i, j = self._range(start, end)
        n = j - i
        if n <= 0:
            return 0.0
        coeff = 2 * math.cos(2 * math.pi * hz / self.rate)
        prev = prev2 = 0.0
        for v in self.samples[i:j]:
            prev, prev2 = v + coeff * prev - prev2, prev
        power = prev * prev + prev2 * prev2 - coeff * prev * prev2
        return 2 * math.sqrt(max(power, 0.0)) / n

    def silent_gaps(self, start=None, end=None, min_ms=50, trailing=False):
        """Silent stretches of at least min_ms between start and end: [(time, ms)].
        A silence that lasts to `end` counts only with `trailing`."""
        i, j = self._range(start, end)
        s = self.samples
        min_len = int(self.rate * min_ms / 1000)
        # A sine crosses zero: silence means no loud sample for a whole run.
        gaps = []
        run_start = None
        for k in range(i, j):
            if abs(s[k]) > SILENCE_THRESHOLD:
                if run_start is not None and k - run_start >= min_len:
                    gaps.append((self._arrival_of(run_start), (k - run_start) * 1000 / self.rate))
                run_start = None
            elif run_start is None:
                run_start = k
        if trailing and run_start is not None and j - run_start >= min_len:
            gaps.append((self._arrival_of(run_start), (j - run_start) * 1000 / self.rate))
        return gaps


class Recorder:
    """Records the null sink's monitor in the background with parec."""

    now = staticmethod(time.monotonic)

    def __init__(self, pulse_server=None, device="nullsink.monitor"):
        self.server = pulse_server or os.environ.get("PULSE_SERVER")
        self.device = device
        self.proc = None
        self.thread = None
        self.data = bytearray()
        self.blocks = []
        self.lock = threading.Lock()

    def start(self, timeout=10):
        """Starts recording; returns once the first samples have arrived."""
        self.proc = subprocess.Popen(
            ["parec", "--server", self.server, "-d", self.device, "--format=s16le",
             f"--rate={RATE}", "--channels=1", "--latency-msec=10", "--raw"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        wait_until(lambda: len(self.data) > 0 or self.proc.poll() is not None, timeout,
                  "the first recorded samples")
        if self.proc.poll() is not None and not self.data:
            raise RuntimeError("parec could not record " + self.device)
        return self

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            try:
                chunk = os.read(fd, 1764)  # ~20 ms
            except OSError:
                break
            if not chunk:
                break
            arrived = time.monotonic()
            with self.lock:
                self.blocks.append((len(self.data) // 2, arrived))
                self.data.extend(chunk)

    def snapshot(self):
        """The Recording so far; the recorder goes on."""
        return self._recording()

    def sound_after(self, since, timeout, poll=0.05):
        """Seconds from `since` (monotonic) until sound is first heard after it,
        waiting at most `timeout` seconds; None when nothing is heard."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            time.sleep(poll)
            first = self.snapshot().first_sound(after=since)
            if first:
                return first - since
        return None

    def stop(self):
        """Stops and returns the Recording."""
        if self.proc:
            stop_process(self.proc)
        if self.thread:
            self.thread.join(5)
        return self._recording()

    def _recording(self):
        with self.lock:
            raw = bytes(self.data[: len(self.data) // 2 * 2])
            blocks = list(self.blocks)
        samples = array.array("h")
        samples.frombytes(raw)
        if sys.byteorder != "little":
            samples.byteswap()
        return Recording(samples, RATE, blocks)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        if self.proc and self.proc.poll() is None:
            self.stop()


def record(seconds, pulse_server=None):
    """Records `seconds` of the null sink and returns the Recording."""
    rec = Recorder(pulse_server).start()
    time.sleep(seconds)
    return rec.stop()
