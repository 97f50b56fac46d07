#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Soak of the real program: many play requests, then a long time playing.

The program runs under its own Xvfb, plays into a private PulseAudio null
sink and streams from the local stream server on 127.0.0.1 (through
http_proxy, under the real host name). Requests are double-clicks and
Enter in the song list, as a person makes them. Reads /proc/PID for resident
memory, open file descriptors and threads:

  start     after the main window is up
  warm      after the first --warmup requests (the baseline for growth)
  requests  after all --requests requests
  played    after --play-minutes of one song playing

Bounded: --requests requests (default 500), one every --interval s, then
--play-minutes (default 10) of playing. Prints a table; never passes or
fails. Needs a build of the program (TUNVELO_BUILD_DIR, default build/dev).

  bench/soak.py [--requests N] [--warmup N] [--interval S] [--play-minutes M]
                [--outage-every S] [--mix] [--smaps N] [--program WRAPPER]

Which mappings grew: --smaps N reads /proc/PID/smaps at the warm point and
after the requests and prints resident memory by kind of mapping (malloc's
main heap, its other arenas, thread stacks, other anonymous memory, shared
memory, files) and the N mappings that grew most. --malloc-info asks glibc
itself, through gdb (package gdb), what each malloc arena holds and how much
of it is free; the program stops for a moment while gdb looks.

Where the memory goes: a WRAPPER script that runs
  heaptrack -o /tmp/soak "$TUNVELO_BUILD_DIR/app/tunvelo"
then `heaptrack_print -f /tmp/soak.*.zst` (or .gz) lists what was allocated and
never freed, and by which call path.
"""

import argparse
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "test_support"))
from desktop import Desktop, list_row_point, wait_for  # noqa: E402
from sound import PulseAudio, Recorder  # noqa: E402
from streamclient import StreamServer  # noqa: E402


def proc_figures(pid):
    with open(f"/proc/{pid}/status") as f:
        status = dict(line.split(":", 1) for line in f if ":" in line)
    return {
        "rss_mb": int(status["VmRSS"].split()[0]) / 1024.0,
        # Of it, the program's own memory, and pages of files it maps (its
        # libraries' code, read in as paths are first taken).
        "anon_mb": int(status["RssAnon"].split()[0]) / 1024.0,
        "file_mb": int(status["RssFile"].split()[0]) / 1024.0,
        "fds": len(os.listdir(f"/proc/{pid}/fd")),
        "threads": len(os.listdir(f"/proc/{pid}/task")),
    }


MAPPING = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$")
# glibc reserves each malloc arena but the first as 64 MB aligned to 64 MB
# (HEAP_MAX_SIZE on 64-bit), of which the part in use is read-write.
ARENA_BYTES = 64 << 20


def read_smaps(pid):
    """The process's mappings: {(start, perms, name): {"start", "end", "rss_kb", ...}}; keyed by
    where they start, so that a mapping that grew in place ([heap]) is the same one."""
    maps = {}
    current = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            m = MAPPING.match(line)
            if m:
                current = {"start": int(m[1], 16), "end": int(m[2], 16), "perms": m[3],
                           "name": m[4].strip(), "rss_kb": 0, "anon_kb": 0}
                maps[(current["start"], current["perms"], current["name"])] = current
            elif current is not None and line.startswith(("Rss:", "Anonymous:")):
                key = "rss_kb" if line.startswith("Rss:") else "anon_kb"
                current[key] = int(line.split()[1])
    return maps


def classify(mapping, maps_by_start, stacks):
    """What kind of memory a mapping is: [heap], arena, stack, anonymous, shm, file."""
    name = mapping["name"]
    if name == "[heap]":
        return "[heap] (malloc's main arena)"
    if name.startswith("[stack"):
        return "thread stacks"
    if name.startswith(("/memfd:", "/dev/shm", "/SYSV")):
        return "shared memory"
    if name and not name.startswith("["):
        return "file mappings"
    if name:
        return name
    if mapping["start"] % ARENA_BYTES == 0 and "rw" in mapping["perms"]:
        rest = maps_by_start.get(mapping["end"])
        if rest is None or (rest["perms"].startswith("---") and rest["end"] % ARENA_BYTES == 0) \
                or mapping["end"] - mapping["start"] == ARENA_BYTES:
            return "malloc arenas (64 MB reserved)"
    if mapping["start"] in stacks:
        return "thread stacks"
    return "other anonymous"


def thread_stacks(pid, maps):
    """Starts of the mappings that hold a thread's stack pointer (read from
    /proc/PID/task/TID/syscall of each thread blocked in a system call), and
    of read-write anonymous mappings laid out as glibc lays out a thread's
    stack: a small inaccessible guard just below."""
    starts = set()
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/syscall") as f:
                fields = f.read().split()
        except OSError:
            continue
        if len(fields) < 3 or fields[0] == "running":
            continue
        sp = int(fields[-2], 16)
        for m in maps.values():
            if m["start"] <= sp < m["end"]:
                starts.add(m["start"])
    by_end = {m["end"]: m for m in maps.values()}
    for m in maps.values():
        guard = by_end.get(m["start"])
        if (not m["name"] and m["perms"].startswith("rw") and guard is not None and not guard["name"]
                and guard["perms"].startswith("---") and guard["end"] - guard["start"] <= 64 << 10):
            starts.add(m["start"])
    return starts


def smaps_figures(pid):
    maps = read_smaps(pid)
    by_start = {m["start"]: m for m in maps.values()}
    stacks = thread_stacks(pid, maps)
    for m in maps.values():
        m["kind"] = classify(m, by_start, stacks)
    return maps


def print_smaps_growth(before, after, top):
    kinds = sorted({m["kind"] for m in list(before.values()) + list(after.values())})
    print("| kind of mapping | mappings warm | resident KB warm | mappings after | resident KB after | growth KB |")
    print("|---|---|---|---|---|---|")
    for kind in kinds:
        b = [m for m in before.values() if m["kind"] == kind]
        a = [m for m in after.values() if m["kind"] == kind]
        rb, ra = sum(m["rss_kb"] for m in b), sum(m["rss_kb"] for m in a)
        print(f"| {kind} | {len(b)} | {rb} | {len(a)} | {ra} | {ra - rb:+d} |")
    grew = []
    for key, m in after.items():
        old = before.get(key)
        grew.append((m["rss_kb"] - (old["rss_kb"] if old else 0), key, m, old is None))
    grew.sort(key=lambda g: -g[0])
    print(f"the {top} mappings that grew most (new: not there at the warm point):")
    for growth, key, m, new in grew[:top]:
        size_kb = (m["end"] - m["start"]) // 1024
        print(f"  {growth:+7d} KB  {m['start']:012x}-{m['end']:012x} {m['perms']} {size_kb:8d} KB "
              f"rss {m['rss_kb']:6d} KB  {m['kind']}{' (new)' if new else ''} {m['name']}")


def malloc_figures(pid, path):
    """glibc's own account of its arenas, asked with gdb (malloc_info into `path`):
    per arena, the memory it holds from the system and what of it is free."""
    import subprocess
    import xml.etree.ElementTree as ET
    subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx",
                    "-ex", f'call (void*)fopen("{path}", "w")',
                    "-ex", "call (int)malloc_info(0, $1)",
                    "-ex", "call (int)fclose($1)"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)
    root = ET.parse(path).getroot()
    arenas = []
    for heap in root.findall("heap"):
        totals = {t.get("type"): int(t.get("size")) for t in heap.findall("total")}
        system = {t.get("type"): int(t.get("size")) for t in heap.findall("system")}
        free = totals.get("fast", 0) + totals.get("rest", 0)
        arenas.append({"system": system.get("current", 0), "free": free})
    mmapped = {t.get("type"): (int(t.get("count")), int(t.get("size"))) for t in root.findall("total")}
    return {"arenas": arenas, "mmap": mmapped.get("mmap", (0, 0))}


def print_malloc_growth(before, after):
    print("| malloc arena | held warm KB | free warm KB | held after KB | free after KB | in use growth KB |")
    print("|---|---|---|---|---|---|")
    for nr, (b, a) in enumerate(zip(before["arenas"], after["arenas"])):
        used = (a["system"] - a["free"]) - (b["system"] - b["free"])
        print(f"| {nr} | {b['system'] // 1024} | {b['free'] // 1024} | {a['system'] // 1024} | "
              f"{a['free'] // 1024} | {used // 1024:+d} |")
    print(f"| mmapped chunks | {before['mmap'][1] // 1024} ({before['mmap'][0]}) | | "
          f"{after['mmap'][1] // 1024} ({after['mmap'][0]}) | | |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--requests", type=int, default=500)
    parser.add_argument("--warmup", type=int, default=50)
    parser.add_argument("--interval", type=float, default=0.25)
    parser.add_argument("--play-minutes", type=float, default=10.0)
    parser.add_argument("--outage-every", type=float, default=0.0, metavar="S",
                        help="during the requests, the server gone for 5 s every S seconds")
    parser.add_argument("--mix", action="store_true",
                        help="among the songs, one the server does not have (404) and one it "
                             "sends at its bit rate")
    parser.add_argument("--smaps", type=int, default=0, metavar="N",
                        help="compare /proc/PID/smaps at the warm point and after the requests: "
                             "resident memory by kind of mapping and the N mappings that grew most")
    parser.add_argument("--malloc-info", action="store_true",
                        help="at the warm point and after the requests, ask glibc (malloc_info, "
                             "through gdb) what each malloc arena holds and what of it is free")
    parser.add_argument("--program", help="run this instead of the build's program: a wrapper "
                        "that starts it under a profiler (heaptrack); the figures are then the "
                        "wrapper's, the profiler's file says where memory went")
    args = parser.parse_args()

    long_seconds = int(args.play_minutes * 60) + 30
    pulse = PulseAudio().start()
    server_args = ["--seconds", "30"]
    if args.mix:
        server_args += ["--route", "*/5.mp3=404", "--route", "*/9.mp3=paced"]
    server = StreamServer(*server_args).start()
    # Make the long song now: made on the first request, it would take longer
    # than the program waits for sound.
    StreamServer("--seconds", str(long_seconds), "--pregen", "24").start(timeout=600).stop()
    figures = {}
    try:
        with Desktop() as desk:
            env = dict(pulse.env(), http_proxy=f"http://127.0.0.1:{server.port}/", no_proxy="", NO_PROXY="")
            app = desk.launch(env=env, program=args.program)
            main_window = desk.wait_window("Tunvelo V2", timeout=90)  # slower under a profiler
            time.sleep(1.0)
            pid = app.proc.pid
            figures["start"] = proc_figures(pid)
            info = main_window.info()

            def request(i):
                row = (i * 7) % 24
                x, y = list_row_point(row)
                cmd = ["xdotool", "mousemove", "--sync", str(info["x"] + x), str(info["y"] + y)]
                cmd += ["click", "--repeat", "2", "--delay", "40", "1"] if i % 2 == 0 else ["click", "1", "key", "Return"]
                desk.run(cmd)

            began = time.monotonic()
            outages = 0
            gone_until = None
            next_outage = began + args.outage_every
            for i in range(args.requests):
                now = time.monotonic()
                if gone_until is not None and now >= gone_until:
                    server = StreamServer(*server_args, "--port", str(port)).start()
                    gone_until = None
                elif gone_until is None and args.outage_every > 0 and now >= next_outage:
                    port = server.port
                    server.stop()
                    outages += 1
                    gone_until = now + 5.0
                    next_outage = now + args.outage_every
                request(i)
                time.sleep(args.interval)
                if i + 1 == args.warmup:
                    time.sleep(2.0)
                    figures["warm"] = proc_figures(pid)
                    if args.smaps:
                        smaps_warm = smaps_figures(pid)
                    if args.malloc_info:
                        malloc_warm = malloc_figures(pid, os.path.join(desk.tmp, "malloc-warm.xml"))
                if not app.running():
                    raise RuntimeError(f"the program ended after {i + 1} requests")
            if gone_until is not None:
                server = StreamServer(*server_args, "--port", str(port)).start()
            time.sleep(2.0)
            figures["requests"] = proc_figures(pid)
            if args.smaps:
                smaps_requests = smaps_figures(pid)
            if args.malloc_info:
                malloc_requests = malloc_figures(pid, os.path.join(desk.tmp, "malloc-requests.xml"))
            requests_took = time.monotonic() - began

            # Then one long song. The program asks for plain song paths, so
            # the server comes back on the same port making longer songs.
            port = server.port
            server.stop()
            server = StreamServer("--seconds", str(long_seconds), "--port", str(port)).start()
            song = 24
            x, y = list_row_point(song - 1)
            desk.run(["xdotool", "mousemove", "--sync", str(info["x"] + x), str(info["y"] + y),
                      "click", "--repeat", "2", "--delay", "40", "1"])
            recorder = Recorder(pulse.server).start()
            play_began = time.monotonic()
            samples = []
            while time.monotonic() - play_began < args.play_minutes * 60:
                time.sleep(30)
                samples.append(proc_figures(pid))
                if not app.running():
                    raise RuntimeError("the program ended while playing")
            recording = recorder.stop()
            figures["played"] = proc_figures(pid)
            heard = recording.song(start=recording.time_of(len(recording.samples)) - 2.0)
            gaps = recording.silent_gaps(recording.first_sound(), None, min_ms=200, trailing=True)
            desk.close(main_window)
            code = app.wait_exit(timeout=15)
    finally:
        server.stop()
        pulse.stop()

    print(f"soak: {args.requests} requests in {requests_took:.0f} s ({outages} outages of 5 s"
          f"{', with a 404 and a paced song' if args.mix else ''}), then {args.play_minutes:g} min playing "
          f"song {song} (heard at the end: song {heard}; silences over 200 ms while playing: {len(gaps)}); "
          f"exit code {code}")
    print("| point | resident MB | of it anonymous | of it file pages | file descriptors | threads |")
    print("|---|---|---|---|---|---|")
    for key in ("start", "warm", "requests", "played"):
        f = figures[key]
        print(f"| {key} | {f['rss_mb']:.1f} | {f['anon_mb']:.1f} | {f['file_mb']:.1f} | "
              f"{f['fds']} | {f['threads']} |")
    warm = figures["warm"]
    print(f"growth after warm-up: {figures['requests']['rss_mb'] - warm['rss_mb']:+.1f} MB over the requests, "
          f"{figures['played']['rss_mb'] - warm['rss_mb']:+.1f} MB at the end; "
          f"fds {figures['played']['fds'] - warm['fds']:+d}, threads {figures['played']['threads'] - warm['threads']:+d}")
    print("resident MB every 30 s while playing: " + " ".join(f"{s['rss_mb']:.1f}" for s in samples))
    if args.smaps:
        print("mappings, warm point to after the requests:")
        print_smaps_growth(smaps_warm, smaps_requests, args.smaps)
    if args.malloc_info:
        print("malloc arenas, warm point to after the requests:")
        print_malloc_growth(malloc_warm, malloc_requests)
    return 0


if __name__ == "__main__":
    sys.exit(main())
