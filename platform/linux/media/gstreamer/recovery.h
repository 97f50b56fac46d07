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
    // The failed try reached the song's server: its request went out and
    // was answered by it. Not: refused, unresolvable, no connection, or a
    // proxy's gateway error (reachOf).
    bool serverReached = true;
    int attempt = 1;   // this try's number since the song last went on
    qint64 awayMs = 0; // since the song was last heard (or asked for)
    // Not reached because its name (or its proxy's) has no address: a
    // negative DNS answer, watched at the resolver's pace (kLookupSteps).
    bool nameUnknown = false;
    // Not reached because the proxy in front of it answered for it with a
    // gateway error: its return is watched through the proxy.
    bool behindProxy = false;
};

// The kind of network error a request for the song ended in: the one
// reading of Qt's errors (feedfacts::netErrorOf) that every retry rule uses, the
// proxy's variants alike.
enum class NetError {
    None,
    Refused,     // the server, or its proxy, refused the connection
    NameUnknown, // the server's name, or its proxy's, has no address
    Closed,      // the connection closed or broke
    TimedOut,
    Canceled, // the program ended the request itself
    Other,
};

// What one request for a song came to, as data.
struct RequestOutcome {
    int httpStatus = 0;              // of the final answer; 0 when none came
    NetError error = NetError::None; // how the connection ended
    bool requestSent = false;        // a connection was made and the request went out
    bool viaProxy = false;           // the request went through a proxy
};

// What a failed request says of the song's server.
enum class Reach {
    Reached,     // it answered, or had the request: it is there
    Away,        // refused, or never connected
    BehindProxy, // the proxy answered 502, 503 or 504: the origin behind it is away
    NameUnknown, // a negative DNS answer
};

// A proxy answers 502, 503 or 504 for an origin it cannot reach: behind a
// proxy those are the origin being away, as a refused connection is
// without one.
[[nodiscard]] Reach reachOf(const RequestOutcome& outcome);

// A request that broke off after an answer (a cut, a reset) is asked again
// from where its bytes stopped, in the same stream, so that what waits in
// the pipeline plays on: at once, up to this many times in a row without a
// byte coming between. Then, and for anything else, recoveryFor decides.
inline constexpr int kRetriesInPlace = 2;
[[nodiscard]] bool retryInPlace(const RequestOutcome& outcome, int triesInARow);

struct Recovery {
    enum class Action {
        Fail,       // say why, and keep where the song stood for Play
        RetryAfter, // a new stream where the song stood, after waitMs
        // The server is away: its return is watched every waitMs (a
        // connection, or through a proxy a one-byte range), and a new
        // stream starts the moment it is back.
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

// How a name with no address is watched: a negative DNS answer is no server
// down for a moment. Resolvers keep such an answer for minutes (the zone's
// negative TTL, commonly 5 to 60 min), so asking more often only loads the
// user's resolver with the same question. Every 5 s in the first minute
// catches a network that comes up without the system saying so (a VPN, a
// captive portal let through); then every 15 s, and from 5 min on every
// 30 s: 2 lookups a minute for as long as the song is wanted. A network
// change the system reports, or the listener's Play, tries at once.
inline constexpr ProbeStep kLookupSteps[] = {
    {60'000, 5'000},
    {5 * 60'000, 15'000},
    {std::numeric_limits<qint64>::max(), 30'000},
};

[[nodiscard]] int lookupEveryMs(qint64 awayMs);
