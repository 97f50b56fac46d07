// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/recovery.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int kRetryFirstWaitMs = 250;
constexpr int kRetryMaxWaitMs = 2000;

// A case left out of this switch draws a compiler warning, as there is no default; a value outside
// the enum counts as not mendable.
bool timeCanMend(const SetbackFacts& facts) {
    switch (facts.setback) {
    case Setback::Fault:
        return facts.transient && (facts.songUnderWay || !facts.serverReached);
    case Setback::NoData: // only ever after the song played
        return true;
    case Setback::NoSound: // a reconnect, or a request that never went out
        return facts.songUnderWay || !facts.serverReached;
    }
    return false;
}

} // namespace

int retryWaitMs(int attempt) {
    if (attempt <= 1)
        return 0;
    // Attempts 2, 3 and 4 wait 250, 500 and 1000 ms, later ones 2000. The shift stops at 8 (64000
    // ms) so that a high attempt cannot overflow before the cap applies.
    return std::min(kRetryMaxWaitMs, kRetryFirstWaitMs << std::min(attempt - 2, 8));
}

Recovery recoveryFor(const SetbackFacts& facts) {
    using Action = Recovery::Action;
    // The order decides: a setback time cannot mend fails even when paused or offline, and a pause
    // outranks a missing network.
    if (!timeCanMend(facts))
        return {Action::Fail};
    if (facts.pausedByUser)
        return {Action::HoldUntilResumed};
    if (facts.offline)
        return {Action::WaitForNetwork};
    if (!facts.serverReached)
        return {Action::ProbeEvery, probeEveryMs(facts.awayMs)};
    return {Action::RetryAfter, retryWaitMs(facts.attempt)};
}

int probeEveryMs(qint64 awayMs) {
    for (const ProbeStep& step : kProbeSteps)
        if (awayMs < step.awayUntilMs)
            return step.everyMs;
    return std::end(kProbeSteps)[-1].everyMs;
}
