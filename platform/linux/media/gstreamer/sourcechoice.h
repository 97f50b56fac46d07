// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

// What is known when a stream of a song opens.
struct SourceFacts {
    bool kept = false;         // the whole song is on disk
    bool startAhead = false;   // its first bytes were fetched ahead, or are on their way
    bool offline = false;      // the system reports no network
    bool songUnderWay = false; // some stream of it played, or its server sent some
    qint64 atMs = 0;           // where in the song the stream starts
};

// Where the stream's bytes come from, or why it cannot open yet.
enum class SourceChoice {
    KeptFile,       // the file on disk
    StartAhead,     // the start from memory, the rest from the network
    Network,        // the network, by a range from where the song stands
    WaitForNetwork, // a song under way waits for the network to come back
    NeedsNetwork,   // a song not yet under way, offline: it fails
};

// The one rule for where a stream's bytes come from: a kept song plays from
// its file (online or not); a start fetched ahead only serves a stream from
// the song's first byte; offline, a song under way waits and another fails.
[[nodiscard]] constexpr SourceChoice chooseSource(const SourceFacts& facts) {
    if (facts.kept)
        return SourceChoice::KeptFile;
    if (facts.offline)
        return facts.songUnderWay ? SourceChoice::WaitForNetwork : SourceChoice::NeedsNetwork;
    if (facts.startAhead && facts.atMs == 0)
        return SourceChoice::StartAhead;
    return SourceChoice::Network;
}
