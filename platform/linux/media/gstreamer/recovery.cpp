// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/recovery.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

constexpr int kRetryFirstWaitMs = 250;
constexpr int kRetryMaxWaitMs = 2000;

// Asked first by recoveryFor, so a false here ends in Fail even when the song is paused or the
// system offline.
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
    // Attempts 2, 3, 4 and 5 wait 250, 500, 1000 and 2000 ms. Capping the shift at 8 keeps a high
    // attempt number from overflowing the int before the minimum is taken.
    return std::min(kRetryMaxWaitMs, kRetryFirstWaitMs << std::min(attempt - 2, 8));
}

Recovery recoveryFor(const SetbackFacts& facts) {
    using Action = Recovery::Action;
    if (!timeCanMend(facts))
        return {Action::Fail};
    // Tested before offline because kPhaseMoves has no WaitForNetwork move out of Paused,
    // HeldConnecting or HeldReady, only Hold.
    if (facts.pausedByUser)
        return {Action::HoldUntilResumed};
    if (facts.offline)
        return {Action::WaitForNetwork};
    if (!facts.serverReached)
        return {Action::ProbeEvery,
                facts.nameUnknown ? lookupEveryMs(facts.awayMs) : probeEveryMs(facts.awayMs)};
    return {Action::RetryAfter, retryWaitMs(facts.attempt)};
}

namespace {

// Steps must be in rising order of awayUntilMs, since the first match wins. The limit is
// exclusive: at exactly 30000 ms away, kProbeSteps gives 500, not 250.
template <std::size_t N> int stepFor(const ProbeStep (&steps)[N], qint64 awayMs) {
    for (const ProbeStep& step : steps)
        if (awayMs < step.awayUntilMs)
            return step.everyMs;
    return std::end(steps)[-1].everyMs;
}

bool isGatewayError(int status) {
    return status == 502 || status == 503 || status == 504;
}

} // namespace

int probeEveryMs(qint64 awayMs) {
    return stepFor(kProbeSteps, awayMs);
}

int lookupEveryMs(qint64 awayMs) {
    return stepFor(kLookupSteps, awayMs);
}

Reach reachOf(const RequestOutcome& outcome) {
    if (outcome.error == NetError::NameUnknown)
        return Reach::NameUnknown;
    if (outcome.error == NetError::Refused)
        return Reach::Away;
    // Without a proxy a 503 is the server's own answer and falls through to Reached, so
    // recoveryFor backs off instead of probing.
    if (outcome.viaProxy && isGatewayError(outcome.httpStatus))
        return Reach::BehindProxy;
    // A request that went out but got no answer still counts as Reached.
    if (outcome.httpStatus == 0 && !outcome.requestSent)
        return Reach::Away; // no connection was made
    return Reach::Reached;
}

// With kRetriesInPlace at 2, counts 0 and 1 pass and 2 does not. Status 0 passes only if the
// request was sent, as reachOf has ruled out the rest.
bool retryInPlace(const RequestOutcome& outcome, int triesInARow) {
    return outcome.error != NetError::Canceled && reachOf(outcome) == Reach::Reached &&
           (outcome.httpStatus == 0 || outcome.httpStatus == 200 || outcome.httpStatus == 206) &&
           triesInARow < kRetriesInPlace;
}
