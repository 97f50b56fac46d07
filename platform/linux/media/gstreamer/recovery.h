// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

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
    int attempt = 1;      // this try's number since the song last went on
};

struct Recovery {
    enum class Action {
        Fail,             // say why, and keep where the song stood for Play
        RetryAfter,       // a new stream where the song stood, after waitMs
        WaitForNetwork,   // no tries until the system reports a network
        HoldUntilResumed, // paused: a new stream where it stood on Play
    };
    Action action = Action::Fail;
    int waitMs = 0;
    bool operator==(const Recovery&) const = default;
};

// What now, after a setback: a song under way keeps going for as long as the
// listener stays with it, through anything time can mend; a first
// connection that fails says so at once.
[[nodiscard]] Recovery recoveryFor(const SetbackFacts& facts);

// The wait before try `attempt`: none for the first, then 250 ms doubling
// to a cap of 2 s, so that a server's return is heard soon.
[[nodiscard]] int retryWaitMs(int attempt);
