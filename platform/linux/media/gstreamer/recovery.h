// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

#include <limits>

// What broke a song's stream.
enum class Setback {
    Fault,   // the stream reported an error
    NoData,  // nothing arrived for a while, with the output dry or refilling
    NoSound, // no sound since the stream opened (the watchdog)
};

struct SetbackFacts {
    Setback setback = Setback::Fault;
    bool transient = false;    // a Fault time can mend: a cut, a server away, no network
    bool songUnderWay = false; // the song played, or its server sent some of it
    bool pausedByUser = false;
    bool offline = false; // the system reports no network
    // The failed try reached the server (or the proxy on the way to it):
    // its request went out. Not: refused, unresolvable, no answer at all.
    bool serverReached = true;
    int attempt = 1;   // this try's number since the song last went on
    qint64 awayMs = 0; // since the song was last heard (or asked for)
};

struct Recovery {
    enum class Action {
        Fail,       // say why, and keep where the song stood for Play
        RetryAfter, // a new stream where the song stood, after waitMs
        // The server is away: a connection is tried every waitMs (no
        // request), and a new stream starts the moment one is accepted.
        ProbeEvery,
        WaitForNetwork,   // no tries until the system reports a network
        HoldUntilResumed, // paused: a new stream where it stood on Play
    };
    Action action = Action::Fail;
    int waitMs = 0;
    bool operator==(const Recovery&) const = default;
};

// What now, after a setback: a song under way keeps going for as long as the
// listener stays with it, through anything time can mend, and so does a
// song whose server could not be reached; a first connection that reached
// its server and failed says so at once.
[[nodiscard]] Recovery recoveryFor(const SetbackFacts& facts);

// The wait before try `attempt` at a server that answers but fails (a 503,
// a connection cut at once): none for the first, then 250 ms doubling to a
// cap of 2 s.
[[nodiscard]] int retryWaitMs(int attempt);

// How an away server is watched for its return, by how long it has been
// away: a connection attempt costs one round trip and no request (a refused
// one a single packet each way), so it is tried often enough that the song
// is heard within a second of the server's return.
struct ProbeStep {
    qint64 awayUntilMs; // this step holds while the server has been away less
    int everyMs;        // one connection attempt this often
};
inline constexpr ProbeStep kProbeSteps[] = {
    {30'000, 250},                             // the first 30 s: most outages are short
    {std::numeric_limits<qint64>::max(), 500}, // then twice a second, for as long as it takes
};
// A connection attempt the server's host does not answer (its packets are
// lost, not refused) is given up after this long, and tried afresh: the
// kernel sends its first attempt again after a second within that time.
inline constexpr int kProbeTimeoutMs = 2000;

[[nodiscard]] int probeEveryMs(qint64 awayMs);
