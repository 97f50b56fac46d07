# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Where in a song a recording is, for songs whose tone steps every second
(testsongs.py's "steps" songs): the marks where the tone steps, and the song
time skipped or heard twice between them. A mixin of sound.py's Recording:
it uses the recording's samples, rate, _range() and _arrival_of()."""

from testsongs import STEP_BASE_HZ, STEP_HZ, step_frequency

SILENCE_THRESHOLD = 300  # int16 amplitude; the quietest tone we play is ~2000


class SongPlace:
    def _crossings(self, i, j):
        """Sample indices of the zero crossings between i and j (with the
        hysteresis of dominant_frequency)."""
        s = self.samples
        hysteresis = SILENCE_THRESHOLD // 2
        crossings = []
        sign = 0
        for k in range(i, j):
            v = s[k]
            if v > hysteresis and sign <= 0 or v < -hysteresis and sign >= 0:
                if sign != 0:
                    crossings.append(k)
                sign = 1 if v > 0 else -1
        return crossings

    def step_marks(self, start=None, end=None, window_ms=20):
        """Where a "steps" song's tone steps: [(sample index, k)], the first
        sample of the song's second k as heard. The tone is measured over
        windows of `window_ms`, one per zero crossing; a mark lies halfway
        between the last window all of step k-1 and the first all of step
        k, so within a window of the true place (a frame is 26 ms)."""
        i, j = self._range(start, end)
        crossings = self._crossings(i, j)
        window = self.rate * window_ms // 1000
        longest_half_period = self.rate // 100
        labels = []  # (first crossing's index, last crossing's index, step)
        b = 0
        for a in range(len(crossings)):
            b = max(b, a)
            while b + 1 < len(crossings) and crossings[b + 1] - crossings[a] <= window:
                b += 1
            span = crossings[b] - crossings[a]
            if b - a < 4 or span < window * 0.8:
                continue
            if any(crossings[m + 1] - crossings[m] > longest_half_period for m in range(a, b)):
                continue  # a silence inside: no tone to measure
            hz = (b - a) * self.rate / (2 * span)
            k = round((hz - STEP_BASE_HZ) / STEP_HZ)
            if k >= 0 and abs(step_frequency(k) - hz) <= STEP_HZ / 4:
                labels.append((crossings[a], crossings[b], k))
        marks = []
        for (_, last_end, k0), (first, _, k1) in zip(labels, labels[1:]):
            # Only a step to the next second marks a place; a jump elsewhere
            # shows as marks that disagree with the time heard between them.
            if k1 == k0 + 1 and first >= last_end - window:
                marks.append(((last_end + first) // 2, k1))
        return marks

    def skips(self, start=None, end=None, tolerance=0.08):
        """Song time skipped (positive seconds) or heard twice (negative)
        between consecutive step marks of a "steps" song, with the silences
        between them (a break, an underrun) taken out: [(monotonic time of
        the later mark, seconds)] for each beyond `tolerance`."""
        marks = self.step_marks(start, end)
        found = []
        for (b0, k0), (b1, k1) in zip(marks, marks[1:]):
            heard = (b1 - b0 - self.silent_samples(b0, b1)) / self.rate
            skipped = (k1 - k0) - heard
            if abs(skipped) > tolerance:
                found.append((self._arrival_of(b1), skipped))
        return found

    def silent_samples(self, i, j, min_ms=10):
        """Samples in silent runs of at least min_ms between indices i and j."""
        s = self.samples
        min_len = self.rate * min_ms // 1000
        total = 0
        run = 0
        for k in range(i, j):
            if abs(s[k]) > SILENCE_THRESHOLD:
                if run >= min_len:
                    total += run
                run = 0
            else:
                run += 1
        return total + (run if run >= min_len else 0)

