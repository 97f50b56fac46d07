// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/startlead.h"

#include <algorithm>

// Turns the longest gap between byte arrivals into a required lead, then checks the held audio
// against it.
qint64 longestArrivalGapMs(std::span<const qint64> arrivalsMs, qint64 nowMs) {
    if (arrivalsMs.empty())
        return 0;
    qint64 longest = std::max<qint64>(0, nowMs - arrivalsMs.back());
    for (std::size_t i = 1; i < arrivalsMs.size(); ++i)
        longest = std::max(longest, arrivalsMs[i] - arrivalsMs[i - 1]);
    return longest;
}

qint64 startLeadMs(std::span<const qint64> arrivalsMs, qint64 nowMs) {
    return std::min(longestArrivalGapMs(arrivalsMs, nowMs) + kStartLeadMarginMs, kStartLeadMostMs);
}

bool leadIsThere(const LeadFacts& facts) {
    if (facts.finished)
        return true;
    // Without a bitrate, bytes cannot be converted to playing time.
    if (facts.bitrate <= 0)
        return false;
    // Both sides are bits times milliseconds: at 128000 bits a second, a 1250 ms lead needs 20000
    // bytes.
    return facts.audioBytes * 8000 >=
           qint64(facts.bitrate) * startLeadMs(facts.arrivalsMs, facts.nowMs);
}
