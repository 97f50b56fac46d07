# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Where and how the local stream server breaks a song's answer in its
breaking modes (see streamserver.py), and which If-Range it heeds. A mixin of
the server's request handler: it reads the request's query (self.query) and
the server's defaults (server.break_defaults), and counts the answers broken
per path (server.break_counts, cleared by /_control/reset).

  rst-mid, silent-mid  the answer that holds the song's byte `after`
                       (default: the byte at 40 %) breaks there by a reset
                       or by going silent; the first `times` such answers of
                       a path (default 1), so that a resume from that byte
                       on gets the rest
  cut-every            every answer, ranges too, breaks after `after` bytes
                       (default 100000) in the way `how` (fin, rst or
                       silent; default fin), the first `times` answers of a
                       path (default 0: all of them)

`after`, `times` and `how` come from the request's query ("?after=65536&
times=3&how=rst") or else from the server's --break-after, --break-times and
--break-how."""

from songbodies import BREAKS, CUT_AT

BREAKING_MODES = ("rst-mid", "silent-mid", "cut-every")
# Modes that do not heed If-Range as it is meant: "ifrange-whole" answers
# any request carrying one with the whole song (200), even of the version it
# names; "ifrange-ignored" answers the range whatever version it names.
IF_RANGE_MODES = ("ifrange-whole", "ifrange-ignored")


def parse_break_defaults(after=None, times=None, how=None):
    if how is not None and how not in BREAKS:
        raise ValueError(f"unknown break {how}")
    return {"after": after, "times": times, "how": how}


class SongBreaks:
    def _break_setting(self, name, default):
        value = self.query.get(name, [None])[0]
        if value is None:
            value = self.server.break_defaults.get(name)
        if value is None:
            return default
        return value if name == "how" else int(value)

    def break_how(self, mode):
        if mode == "rst-mid":
            return "rst"
        if mode == "silent-mid":
            return "silent"
        how = self._break_setting("how", "fin")
        return how if how in BREAKS else "fin"

    def break_after(self, mode, start, size):
        """How many bytes of this answer (from the song's byte `start`) go
        out before it breaks; None when it does not break."""
        if mode in ("rst-mid", "silent-mid"):
            point = self._break_setting("after", int(size * CUT_AT))
            if start >= point:
                return None
            after, times = point - start, self._break_setting("times", 1)
        elif mode == "cut-every":
            after, times = self._break_setting("after", 100000), self._break_setting("times", 0)
        else:
            return None
        key = (mode, self.path)
        with self.server.lock:
            broken = self.server.break_counts.get(key, 0)
            if times and broken >= times:
                return None
            self.server.break_counts[key] = broken + 1
        return after

    def range_despite_if_range(self, mode, rng, if_range, same_version):
        """The range to answer given an If-Range: the request's own when it
        names this version, else none (the whole song); bent by the modes
        that do not heed it."""
        if not rng or not if_range:
            return rng
        if mode == "ifrange-whole":
            return None
        if mode == "ifrange-ignored":
            return rng
        return rng if same_version else None
