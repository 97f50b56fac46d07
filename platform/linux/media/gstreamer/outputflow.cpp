// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/outputflow.h"

namespace {

// Audio left in the output: dry at or below this.
constexpr qint64 kDryAheadMs = 20;
// Audio waiting in front of the decoder: below this it is a partial frame
// or a single network read on its way, and nothing the output could play.
constexpr qint64 kNothingWaitingMs = 100;

} // namespace

bool outputRanDry(const OutputFlow& flow) {
    if (flow.sourceFinished || flow.positionMs < 0 || flow.receivedUntilMs < 0 || flow.bitrate <= 0)
        return false;
    const qint64 waitingMs = flow.waitingBytes * 8000 / flow.bitrate;
    return flow.receivedUntilMs - flow.positionMs <= kDryAheadMs && waitingMs < kNothingWaitingMs;
}
