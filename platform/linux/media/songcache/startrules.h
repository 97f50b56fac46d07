// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <optional>
#include <span>

// The rules for fetching songs' starts ahead of a play request: the selected
// entry's, the pointed entry's, and the catalogue's in the background. Pure.

// The selection and the pointer share this many starts a minute (with
// StartFetch::kStartBytes, 960 KB a minute at most). The catalogue's starts
// are fetched once each and count apart: see chooseCatalogueStart.
inline constexpr int kStartsPerMinute = 6;

// What is known once an entry has settled as selected.
struct SelectedFacts {
    bool kept = false;        // the whole song is on disk
    bool startHeld = false;   // its start is on disk, in memory or on its way
    bool metered = false;     // the link costs by the byte
    bool offline = false;     // the system reports no network
    bool missing = false;     // its server said lately it has no such song
    int startsLastMinute = 0; // starts the selection and the pointer began in the last minute
};

// What is known once the pointer has rested on a list entry.
struct PointedFacts {
    bool kept = false;              // the whole song is on disk
    bool startHeld = false;         // its start is here already: arrived, underway or settling
    bool metered = false;           // the link costs by the byte
    bool offline = false;           // the system reports no network
    bool selectionFetching = false; // the selected entry's start settles or is underway
    bool streamFilling = false;     // the playing song is read at the link's full speed
    int startsLastMinute = 0;       // starts the selection and the pointer began in the last minute
    bool missing = false;           // its server said lately it has no such song
};

// What becomes of an entry's start.
enum class StartChoice {
    Fetch,   // fetch its start now
    Nothing, // not needed, or not on this link: the hint is spent
    Later,   // the link is another's, or the minute's starts are spent:
             // asked again once that changes
};

// The selected entry's start: never on a metered or absent network, never
// twice, never for a song just found missing, and within the minute's
// budget. It goes before the pointer's and the catalogue's.
[[nodiscard]] constexpr StartChoice chooseSelectedStart(const SelectedFacts& facts) {
    if (facts.kept || facts.startHeld || facts.metered || facts.offline || facts.missing)
        return StartChoice::Nothing;
    if (facts.startsLastMinute >= kStartsPerMinute)
        return StartChoice::Later;
    return StartChoice::Fetch;
}

// The pointed entry's start: as the selection's, and never where it would
// take the link from the selected entry's start or the playing song.
[[nodiscard]] constexpr StartChoice choosePointedStart(const PointedFacts& facts) {
    if (facts.kept || facts.startHeld || facts.metered || facts.offline || facts.missing)
        return StartChoice::Nothing;
    if (facts.selectionFetching || facts.streamFilling ||
        facts.startsLastMinute >= kStartsPerMinute)
        return StartChoice::Later;
    return StartChoice::Fetch;
}

// One song of the catalogue, as the background fetch sees it.
struct CatalogueEntry {
    bool kept = false;      // the whole song is on disk
    bool startHeld = false; // its start is on disk, or on its way for the selection or pointer
    bool missing = false;   // its server said in this run it has no such song
    bool failed = false;    // its start could not be fetched in this run
};

// The link as the background fetch sees it.
struct CatalogueLink {
    bool metered = false;
    bool offline = false;
    bool othersFetching = false; // a play, the selection or the pointer has the link
    bool rangesRefused = false;  // the server sent a whole song for a start: no more asked
};

// Whether the link may carry a catalogue start now.
[[nodiscard]] constexpr bool catalogueLinkFree(const CatalogueLink& link) {
    return !link.metered && !link.offline && !link.othersFetching && !link.rangesRefused;
}

// Which catalogue song's start to fetch next, in the catalogue's order:
// one at a time, only on a free link that is neither metered nor absent,
// none held or kept already, none found missing or failed in this run.
// Nothing when none is to be fetched now.
[[nodiscard]] constexpr std::optional<qsizetype>
chooseCatalogueStart(std::span<const CatalogueEntry> entries, const CatalogueLink& link) {
    if (!catalogueLinkFree(link))
        return std::nullopt;
    for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
        const CatalogueEntry& e = entries[size_t(i)];
        if (!e.kept && !e.startHeld && !e.missing && !e.failed)
            return i;
    }
    return std::nullopt;
}

// A song the server said it has no such song for is remembered this long:
// a play request right after is told so at once; one later asks again.
inline constexpr qint64 kMissingRememberedMs = 30 * 1000;

// Whether a song found missing at `foundAtMs` (-1: never) still counts as
// missing at `nowMs`.
[[nodiscard]] constexpr bool stillMissing(qint64 foundAtMs, qint64 nowMs) {
    return foundAtMs >= 0 && nowMs >= foundAtMs && nowMs - foundAtMs < kMissingRememberedMs;
}
