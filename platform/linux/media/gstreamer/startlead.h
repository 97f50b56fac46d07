// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

#include <span>

// How much audio a stream holds before its output starts. A server or link
// that sends in bursts (a rate limit that sends a second's worth at once,
// a mobile link's scheduler) leaves stretches with nothing arriving; the
// output must hold enough to play through the longest stretch seen on this
// connection, with a margin for one a little longer than any seen so far.
// A fast server brings more than that before the first look, so its start
// waits for nothing.
constexpr qint64 kStartLeadMarginMs = 250; // more than the longest gap by this
constexpr qint64 kStartLeadMostMs = 3000;  // never more than this

// The facts the rule reads, from the stream's request on.
struct LeadFacts {
    // When looks found that more bytes had come over the connection, oldest
    // first (a start fetched ahead, which was there at once, is no arrival).
    std::span<const qint64> arrivalsMs;
    qint64 nowMs = 0;
    qint64 audioBytes = 0; // the audio the stream holds, all of it unplayed
    int bitrate = 0;       // bits a second
    bool finished = false; // the whole song has arrived
};

// The longest stretch without bytes arriving: between two arrivals, or
// from the last one until `nowMs`; 0 before any. The wait for the first
// bytes is the request's round trip, no gap in the flow.
[[nodiscard]] qint64 longestArrivalGapMs(std::span<const qint64> arrivalsMs, qint64 nowMs);

// The audio the output must hold to start now: the longest gap seen and
// the margin, kStartLeadMostMs at most.
[[nodiscard]] qint64 startLeadMs(std::span<const qint64> arrivalsMs, qint64 nowMs);

// Whether the output may start now: the audio held covers startLeadMs, or
// the whole song has arrived.
[[nodiscard]] bool leadIsThere(const LeadFacts& facts);
