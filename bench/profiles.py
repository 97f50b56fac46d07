# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""First audio and bytes fetched per link profile, for bench.py --profiles.

Each profile (slowlink.py: lan, dsl, mobile) puts a slow link between the
players and a local stream server (songs of 20 s, 128 kbit/s); everything
reaches it through http_proxy under the real host name. Per profile:

  peers                 gst-play-1.0, mpv, ffplay from process start to the
                        first sound, on the same link
  neither               the real program: a double-click on an entry never
                        selected before, its song not kept (a double click
                        plays before the 300 ms an entry must stay selected)
  pointer rested        the pointer moved onto an entry never selected or
                        pointed at before, a double-click 0.3 s or 1 s later
                        (its start fetched for the resting pointer after
                        150 ms; whole or still on its way at the click)
  fetched ahead         one click on an entry, then Enter once its first
                        64 KiB have arrived (and at least 1 s after the
                        click), until the first sound
  kept                  a double-click on an entry whose song is kept; and one
                        click, then Enter 1 s later (no 40 ms between clicks)
  kept, link cut        the same with the link closed (the proxy refuses)
  kept, system offline  the same with the stand-in NetworkManager offline too
  bytes                 one whole song played at once, and one selected then
                        played, against the song's size: what the server was
                        asked for (its log) and what the link carried
                        (headers included)
  catalogue held        a first run with the starts fetched in the background
                        (a fresh cache): after its first minute, what the
                        catalogue's starts cost (requests, bytes asked, bytes
                        the link carried), then a double-click on entries
                        never pointed at or selected
  sweeps                arrow keys Down and Up over the whole list with 350 ms
                        rests, twice; then the pointer over entries 1-6 at
                        about 265 ms an entry, a click on 3 and on 4, a
                        double-click on 2: the requests and bytes for the
                        songs' starts, with the background starts off (the
                        shared budget) and after the first minute with them on

The program runs under its own Xvfb with its own private system bus (the
stand-in NetworkManager, online and not metered) and a fresh cache per
profile; a song stops with MPRIS Stop once heard. Figures are read off the
null sink's recording, as for bench.py's other rows.
"""

import array
import os
import re
import statistics
import subprocess
import tempfile
import time
import urllib.request

from processes import stop_process
from slowlink import CountingLink, start_in_thread

SONG_SECONDS = 20
CATALOGUE = 24  # songs in the list
FIRST_MINUTE = 60.0  # a first run's background starts are judged after this
SWEEP_REST = 0.35  # an arrow key's rest on each entry
POINTER_STAY = 0.265  # the slow pointer pass's stay on each entry
HEARD_TIMEOUT = 15.0  # seconds a player gets to make a sound: only a hang takes longer
PLAYED_AFTER_SOUND = 0.5  # how long a song plays once heard before it is stopped
SILENCE_BETWEEN = 0.7  # after a stop, so that the next first sound starts from silence
AHEAD_BYTES = 160_000  # what the program fetches of a selected song
MAX_RUNS = 5  # each run takes entries of its own: 4 * runs + 2 of the 24


def start_link(upstream_port, profile):
    return start_in_thread(upstream_port, profile, link_class=CountingLink, max_seconds=1800)


def song_url(n, host):
    return f"http://{host}/Softwares/Tunvelo/live/{n}.mp3"


def heard_since(recorder, first_sample, threshold):
    """Whether the recorder has a sample above `threshold` from `first_sample` on."""
    with recorder.lock:
        raw = bytes(recorder.data[first_sample * 2:len(recorder.data) // 2 * 2])
    samples = array.array("h")
    samples.frombytes(raw)
    return any(abs(v) > threshold for v in samples)


def wait_heard(recorder, first_sample, threshold, timeout=HEARD_TIMEOUT):
    """Returns once a sound is recorded after `first_sample` (or after `timeout`)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(0.1)
        if heard_since(recorder, first_sample, threshold):
            return True
    return False


def recorded_samples(recorder):
    with recorder.lock:
        return len(recorder.data) // 2


def asked_bytes(requests, size):
    """Body bytes the server was asked for: whole answers and ranges (a
    revalidation, which carries If-None-Match, is answered with no body)."""
    total = 0
    for r in requests:
        if r.get("validator"):
            continue
        rng = r.get("range")
        m = re.match(r"^bytes=(\d+)-(\d*)$", rng or "")
        if rng is None:
            total += size
        elif m:
            start = int(m.group(1))
            end = min(int(m.group(2)), size - 1) if m.group(2) else size - 1
            total += max(0, end - start + 1)
    return total


class ProfileBench:
    def __init__(self, profiles, runs, program, peers, pulse, recorder, threshold, host):
        self.profiles = profiles
        self.runs = max(1, min(runs, MAX_RUNS))
        self.program = program
        self.peers = peers  # {name: command builder}
        self.pulse = pulse
        self.recorder = recorder
        self.threshold = threshold
        self.host = host
        self.events = []  # (profile, row, t0, end)
        self.figures = {}  # (profile, row) -> value, for figures not read off the recording
        self.notes = []

    # Driving ------------------------------------------------------------------

    def run(self):
        from streamclient import StreamServer
        songs = ",".join(str(n) for n in range(1, CATALOGUE + 1))
        self.server = StreamServer("--seconds", str(SONG_SECONDS), "--pregen", songs).start()
        try:
            for profile in self.profiles:
                self.run_profile(profile)
        finally:
            self.server.stop()

    def song_size(self, n):
        req = urllib.request.Request(f"{self.server.base_url}/Softwares/Tunvelo/live/{n}.mp3", method="HEAD")
        with urllib.request.urlopen(req, timeout=10) as r:
            return int(r.headers["Content-Length"])

    def timed(self, profile, row, action, stop, link=None):
        """Runs `action` (returns its start time), waits for the first sound,
        lets it play a moment, then `stop`s it; records the event, and with
        `link` the connections opened through it from the action to the
        first sound."""
        first_sample = recorded_samples(self.recorder)
        opened = link.opened if link else 0
        t0 = action()
        wait_heard(self.recorder, first_sample, self.threshold)
        if link:
            self.figures.setdefault((profile, f"connections {row}"), []).append(link.opened - opened)
        time.sleep(PLAYED_AFTER_SOUND)
        end = time.monotonic()
        stop()
        self.events.append((profile, row, t0, end))
        time.sleep(SILENCE_BETWEEN)

    def run_peers(self, profile, link):
        env = dict(os.environ, **self.pulse.env(), http_proxy=f"http://127.0.0.1:{link.port}/",
                   no_proxy="", NO_PROXY="")
        for name, command in self.peers.items():
            for r in range(self.runs):
                proc = None

                def start(n=1 + r):
                    nonlocal proc
                    t = time.monotonic()
                    proc = subprocess.Popen(command(song_url(n, self.host)), env=env,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
                    return t

                self.timed(profile, name, start, lambda: stop_process(proc))

    def run_profile(self, profile):
        import desktop
        from systembus import SystemBus

        link = start_link(self.server.port, profile)
        try:
            self.run_peers(profile, link)
            bus = None
            try:
                bus = SystemBus().start()
            except (OSError, RuntimeError) as e:
                self.notes.append(f"{profile}: no private system bus ({e}); the offline row is left out")
            try:
                with desktop.Desktop() as desk:
                    self.run_program(profile, link, bus, desk)
                if bus:
                    bus.set_offline(False)
                # The last rows cut the link: a new one of the same profile.
                fresh = start_link(self.server.port, profile)
                try:
                    for background in (False, True):
                        with desktop.Desktop() as desk:
                            self.run_first_run(profile, fresh, bus, desk, background)
                finally:
                    fresh.close()
            finally:
                if bus:
                    bus.stop()
        finally:
            link.close()

    def run_first_run(self, profile, link, bus, desk, background):
        """A first run (fresh cache), the starts fetched in the background
        on or off: with them, after the first minute, their cost and
        double-clicks on entries never touched; then the sweeps."""
        import desktop
        cache_home = tempfile.mkdtemp(prefix="cache-", dir=desk.tmp)
        env = dict(self.pulse.env(), **(bus.env() if bus else {}),
                   http_proxy=f"http://127.0.0.1:{link.port}/", no_proxy="", NO_PROXY="",
                   QT_LOGGING_RULES="tunvelo.cache.info=true",
                   TUNVELO_BACKGROUND_STARTS="on" if background else "off")
        since = time.time()
        carried0, opened0 = link.carried, link.opened
        app = desk.launch(env=env, program=self.program, cache_home=cache_home)
        main = desk.wait_window("Tunvelo V2")
        origin = main.info()
        label = "background on" if background else "background off"
        ahead = f"bytes=0-{AHEAD_BYTES - 1}"

        def point(row):
            x, y = desktop.list_row_point(row)
            desk.run(["xdotool", "mousemove", str(origin["x"] + x), str(origin["y"] + y)])

        def starts_since(t):
            return [r for r in self.server.requests() if r["time"] >= t and r["range"] == ahead]

        def stop():
            desk.run(["gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.tunvelo",
                      "--object-path", "/org/mpris/MediaPlayer2",
                      "--method", "org.mpris.MediaPlayer2.Player.Stop"], check=False)

        if background:
            time.sleep(FIRST_MINUTE)
            starts = starts_since(since)
            self.figures[(profile, "catalogue")] = [
                (len(starts), len({r["target"] for r in starts}), len(starts) * AHEAD_BYTES,
                 link.carried - carried0, link.opened - opened0)]
            for row in range(CATALOGUE - self.runs, CATALOGUE):
                def action(row=row):
                    point(row)
                    time.sleep(0.05)
                    t = time.monotonic()
                    desk.run(["xdotool", "click", "--repeat", "2", "--delay", "40", "1"])
                    return t
                self.timed(profile, "catalogue held", action, stop, link)

        # Arrow keys over the whole list and back, twice.
        t, carried0 = time.time(), link.carried
        sweep_began = time.monotonic()
        point(0)
        desk.run(["xdotool", "click", "1"])
        for _ in range(2):
            for key in ["Down"] * (CATALOGUE - 1) + ["Up"] * (CATALOGUE - 1):
                time.sleep(SWEEP_REST)
                desk.run(["xdotool", "key", key])
        time.sleep(2.0)
        starts = starts_since(t)
        self.figures[(profile, f"keys {label}")] = [
            (len(starts), len({r["target"] for r in starts}), link.carried - carried0)]

        # The slow pointer pass, two selections and a double-click, once the
        # minute's budget the arrow keys spent has renewed.
        time.sleep(max(0.0, sweep_began + 61 - time.monotonic()))
        t, carried0 = time.time(), link.carried
        for row in range(6):
            point(row)
            time.sleep(POINTER_STAY)
        for row in (2, 3):
            point(row)
            desk.run(["xdotool", "click", "1"])
            time.sleep(0.4)
        point(1)
        desk.run(["xdotool", "click", "--repeat", "2", "--delay", "40", "1"])
        time.sleep(3.0)
        stop()
        requests = [r for r in self.server.requests() if r["time"] >= t and
                    re.search(r"/live/[1-6]\.mp3$", r["target"].split("?")[0])]
        song2 = [r["range"] for r in requests if r["target"].split("?")[0].endswith("/live/2.mp3")]
        self.figures[(profile, f"pointer {label}")] = [
            (len([r for r in requests if r["range"] == ahead]), len(requests), song2,
             link.carried - carried0)]
        if not app.running():
            self.notes.append(f"{profile}: the program ended during the first run ({label})")
        app.stop()
        time.sleep(SILENCE_BETWEEN)

    def run_program(self, profile, link, bus, desk):
        import desktop
        cache_home = tempfile.mkdtemp(prefix="cache-", dir=desk.tmp)
        env = dict(self.pulse.env(), **(bus.env() if bus else {}),
                   http_proxy=f"http://127.0.0.1:{link.port}/", no_proxy="", NO_PROXY="",
                   QT_LOGGING_RULES="tunvelo.cache.info=true")
        app = desk.launch(env=env, program=self.program, cache_home=cache_home)
        main = desk.wait_window("Tunvelo V2")
        # Past the moment the program opens its connection to the server.
        time.sleep(3.0)
        origin = main.info()

        def point(row):
            x, y = desktop.list_row_point(row)
            # No --sync: it waits without end when the pointer is already there.
            desk.run(["xdotool", "mousemove", str(origin["x"] + x), str(origin["y"] + y)])
            time.sleep(0.05)

        def double_click(row, rest=0.05):
            """The pointer onto the entry, a double-click `rest` s later (by
            default less than the 150 ms that fetches its start)."""
            def action():
                point(row)
                time.sleep(max(0.0, rest - 0.05))
                t = time.monotonic()
                desk.run(["xdotool", "click", "--repeat", "2", "--delay", "40", "1"])
                return t
            return action

        def log_count(what):
            return app.log().count(what)

        def fetches_ended():
            return log_count("start fetched ahead") + log_count("start not fetched") + \
                log_count("no start fetched ahead")

        def select_then_enter(row, ahead=True):
            """One click on the entry, then Enter 1 s later; with `ahead`,
            not before its start has been fetched ahead (or failed)."""
            def action():
                before = fetches_ended()
                point(row)
                clicked = time.monotonic()
                desk.run(["xdotool", "click", "1"])
                deadline = clicked + (8.0 if ahead else 0.0)
                while time.monotonic() < deadline:
                    time.sleep(0.05)
                    if fetches_ended() > before:
                        self.figures.setdefault((profile, "ahead wait"), []).append(time.monotonic() - clicked)
                        break
                time.sleep(max(0.0, clicked + 1.0 - time.monotonic()))
                t = time.monotonic()
                desk.run(["xdotool", "key", "Return"])
                return t
            return action

        def stop():
            desk.run(["gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.tunvelo",
                      "--object-path", "/org/mpris/MediaPlayer2",
                      "--method", "org.mpris.MediaPlayer2.Player.Stop"], check=False)

        def kept(n):
            return re.search(rf'\bkept QUrl\("[^"]*/live/{n}\.mp3"\)', app.log()) is not None

        def whole(row, action, label):
            """Plays song row+1 until it is kept; the bytes asked and carried."""
            n = row + 1
            size = self.song_size(n)
            carried0, opened0 = link.carried, link.opened
            since = time.time()
            action()
            deadline = time.monotonic() + 90
            while not kept(n) and time.monotonic() < deadline:
                time.sleep(0.2)
            if not kept(n):
                self.notes.append(f"{profile}: song {n} ({label}) was not kept within 90 s")
            time.sleep(0.5)
            stop()
            carried, opened = link.carried - carried0, link.opened - opened0
            asked = asked_bytes([r for r in self.server.requests()
                                 if r["time"] >= since and r["target"].split("?")[0].endswith(f"/live/{n}.mp3")],
                                size)
            self.figures[(profile, "bytes size")] = [size]
            self.figures[(profile, f"bytes {label}")] = [(asked, carried, opened)]
            time.sleep(SILENCE_BETWEEN)

        since = time.time()
        rows = range(1, 1 + self.runs)
        ahead_rows = range(1 + self.runs, 1 + 2 * self.runs)
        plain_row, ahead_row = 1 + 2 * self.runs, 2 + 2 * self.runs
        rested = {0.3: range(3 + 2 * self.runs, 3 + 3 * self.runs),
                  1.0: range(3 + 3 * self.runs, 3 + 4 * self.runs)}
        for row in rows:
            self.timed(profile, "neither", double_click(row), stop, link)
        budget_from = time.monotonic()
        for row in ahead_rows:
            self.timed(profile, "ahead", select_then_enter(row), stop, link)
        for rest, rest_rows in rested.items():
            if rest == 1.0:
                # The selection's and the pointer's starts share one budget a
                # minute, spent by now: the last rows wait for it to renew.
                time.sleep(max(0.0, budget_from + 61 - time.monotonic()))
            for row in rest_rows:
                self.timed(profile, f"rested {rest:g}", double_click(row, rest), stop, link)
        self.check_requests(profile, since, rows, [*ahead_rows, *rested[0.3], *rested[1.0]])
        whole(plain_row, double_click(plain_row), "plain")
        whole(ahead_row, select_then_enter(ahead_row), "ahead")
        kept_rows = [plain_row, ahead_row]
        for r in range(self.runs):
            self.timed(profile, "kept", double_click(kept_rows[r % 2]), stop)
        for r in range(self.runs):
            self.timed(profile, "kept, Enter", select_then_enter(kept_rows[r % 2], ahead=False), stop)
        link.close()
        for r in range(self.runs):
            self.timed(profile, "kept, link cut", double_click(kept_rows[r % 2]), stop)
        if bus:
            bus.set_offline(True)
            time.sleep(0.5)
            for r in range(self.runs):
                self.timed(profile, "kept, offline", double_click(kept_rows[r % 2]), stop)
        if not app.running():
            self.notes.append(f"{profile}: the program ended during the run")
        app.stop()

    def check_requests(self, profile, since, rows, ahead_rows):
        """Notes a play measured as the wrong kind: a double-click whose song
        was fetched ahead, or a selection (or a resting pointer) whose start
        was not, or was asked for twice."""
        ahead = f"bytes=0-{AHEAD_BYTES - 1}"
        requests = [r for r in self.server.requests() if r["time"] >= since]

        def ranges(row):
            return [r["range"] for r in requests if r["target"].split("?")[0].endswith(f"/live/{row + 1}.mp3")]
        for row in rows:
            if ahead in ranges(row):
                self.notes.append(f"{profile}: song {row + 1}, double-clicked, was fetched ahead: {ranges(row)}")
        for row in ahead_rows:
            if ranges(row)[:2] != [ahead, f"bytes={AHEAD_BYTES}-"]:
                self.notes.append(f"{profile}: song {row + 1}, selected or pointed at, was not fetched "
                                  f"ahead then played on from its start: {ranges(row)}")

    # Reporting ----------------------------------------------------------------

    def table(self, recording):
        first = {}
        for profile, row, t0, end in self.events:
            heard = recording.first_sound(after=t0)
            first.setdefault((profile, row), []).append(heard - t0 if heard is not None and heard <= end else None)
        self.raw = {f"{p} {row}": [round(v, 3) if v is not None else None for v in values]
                    for (p, row), values in first.items()}

        def ms(values):
            got = [v for v in values or [] if v is not None]
            missing = len(values or []) - len(got)
            if not got:
                return "n/a"
            text = f"{statistics.median(got) * 1000:.0f} ms"
            return text + (f" ({missing} silent)" if missing else "")

        def size_row(label):
            out = []
            for p in self.profiles:
                v = self.figures.get((p, f"bytes {label}"))
                if not v:
                    out.append("n/a")
                    continue
                asked, carried, opened = v[0]
                size = self.figures[(p, "bytes size")][0]
                out.append(f"{asked} B asked (+{asked - size}), {carried} B carried, "
                           f"{opened} connection{'s' if opened != 1 else ''}")
            return out

        rows = [
            ("program: kept song, double-click", [ms(first.get((p, "kept"))) for p in self.profiles]),
            ("program: kept song, selected, then Enter", [ms(first.get((p, "kept, Enter"))) for p in self.profiles]),
            ("program: kept song, link cut", [ms(first.get((p, "kept, link cut"))) for p in self.profiles]),
            ("program: kept song, system offline (and link cut)",
             [ms(first.get((p, "kept, offline"))) for p in self.profiles]),
            ("program: selected, then Enter (fetched ahead)", [ms(first.get((p, "ahead"))) for p in self.profiles]),
            ("program: double-click, neither kept nor fetched ahead",
             [ms(first.get((p, "neither"))) for p in self.profiles]),
            ("program: double-click after the pointer rested on the entry for 0.3 s",
             [ms(first.get((p, "rested 0.3"))) for p in self.profiles]),
            ("program: double-click after the pointer rested on the entry for 1 s",
             [ms(first.get((p, "rested 1"))) for p in self.profiles]),
        ]
        for name in self.peers:
            rows.append((f"{name}, from process start", [ms(first.get((p, name))) for p in self.profiles]))
        rows.insert(6, ("program: first run, after its first minute: double-click, never touched",
                        [ms(first.get((p, "catalogue held"))) for p in self.profiles]))
        rows.append(("click to start fetched ahead (160 000 B)",
                     [ms(self.figures.get((p, "ahead wait"))) for p in self.profiles]))

        def count(key):
            values = [self.figures.get((p, key)) for p in self.profiles]
            return [f"{statistics.median(v):g}" if v else "n/a" for v in values]
        rows.append(("new connections before the sound: double-click, neither", count("connections neither")))
        rows.append(("new connections before the sound: selected, then Enter", count("connections ahead")))
        rows.append(("bytes, one whole song: plain stream (its size)",
                     [f"{self.figures[(p, 'bytes size')][0]} B" if (p, "bytes size") in self.figures else "n/a"
                      for p in self.profiles]))
        rows.append(("bytes: program, double-click", size_row("plain")))
        rows.append(("bytes: program, selected then Enter", size_row("ahead")))

        def figure(key, text):
            return [text(*self.figures[(p, key)][0]) if (p, key) in self.figures else "n/a"
                    for p in self.profiles]
        rows.append(("catalogue's starts in the first minute",
                     figure("catalogue", lambda n, songs, asked, carried, opened:
                            f"{n} requests ({songs} songs), {asked} B asked, {carried} B carried, "
                            f"{opened} connections")))
        for label in ("background off", "background on"):
            rows.append((f"arrow keys, twice over the list ({label})",
                         figure(f"keys {label}", lambda n, songs, carried:
                                f"{n} starts ({songs} songs), {carried} B carried")))
            rows.append((f"pointer pass 1-6, select 3, 4, double-click 2 ({label})",
                         figure(f"pointer {label}", lambda starts, n, song2, carried:
                                f"{starts} starts, {n} requests, song 2: {song2}, {carried} B carried")))
        return ["first audio (median)", *self.profiles], rows
