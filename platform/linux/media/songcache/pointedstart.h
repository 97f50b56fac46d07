// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What is known once the pointer has rested on a list entry.
struct PointedFacts {
    bool kept = false;              // the whole song is on disk
    bool startHeld = false;         // its start is here already: arrived, underway or settling
    bool metered = false;           // the link costs by the byte
    bool offline = false;           // the system reports no network
    bool selectionFetching = false; // the selected entry's start settles or is underway
    bool streamFilling = false;     // the playing song is read at the link's full speed
    int startsLastMinute = 0;       // pointed starts begun in the last minute
};

// What becomes of the entry's start.
enum class PointedChoice {
    Fetch,   // fetch its start now
    Nothing, // not needed, or not on this link: the hint is spent
    Later,   // the link is the selection's or the playing song's, or the minute's
             // starts are spent: asked again once that changes
};

// At most this many pointed starts a minute: 6 × 64 KiB, 384 KiB a minute.
inline constexpr int kPointedStartsPerMinute = 6;

// The one rule for fetching the start of the song under the pointer: never
// on a metered or absent network, never twice, and never where it would
// take the link from the selected entry's start or the playing song.
[[nodiscard]] constexpr PointedChoice choosePointedStart(const PointedFacts& facts) {
    if (facts.kept || facts.startHeld || facts.metered || facts.offline)
        return PointedChoice::Nothing;
    if (facts.selectionFetching || facts.streamFilling ||
        facts.startsLastMinute >= kPointedStartsPerMinute)
        return PointedChoice::Later;
    return PointedChoice::Fetch;
}
