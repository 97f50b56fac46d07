// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/outputflow.h"

#include <algorithm>

namespace {

// Audio left in the output: dry at or below this.
constexpr qint64 kDryAheadMs = 20;
// Audio waiting in front of the decoder: below this it is a partial frame
// or a single network read on its way, and nothing the output could play.
constexpr qint64 kNothingWaitingMs = 100;
// Audio arrives as fast as it plays when this many tenths of the clock's
// time arrived (a little under all of it: network reads come in pieces).
constexpr qint64 kKeepsUpTenths = 9;

} // namespace

bool outputRanDry(const OutputFlow& flow) {
    if (flow.sourceFinished || flow.positionMs < 0 || flow.receivedUntilMs < 0 || flow.bitrate <= 0)
        return false;
    const qint64 waitingMs = flow.waitingBytes * 8000 / flow.bitrate;
    const bool arrivalKeepsUp =
        flow.arrivedMs < 0 || flow.arrivedMs * 10 >= flow.overMs * kKeepsUpTenths;
    const bool audioHeld = flow.heldMs >= kNothingWaitingMs;
    return flow.receivedUntilMs - flow.positionMs <= kDryAheadMs && waitingMs < kNothingWaitingMs &&
           !audioHeld && !arrivalKeepsUp;
}

qint64 refillLeadMs(qint64 baseMs, qint64 lastRefillMs, qint64 playedSinceMs) {
    if (lastRefillMs <= 0 || playedSinceMs < 0 || playedSinceMs >= kRefillMemoryMs)
        return baseMs;
    return std::clamp(lastRefillMs * 2, baseMs, std::max(baseMs, kRefillMostMs));
}
