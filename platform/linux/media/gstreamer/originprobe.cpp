// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/gstreamer/originprobe.h"

#include "platform/linux/media/gstreamer/feedfacts.h"
#include "platform/linux/media/gstreamer/recovery.h"
#include "platform/linux/media/medialog.h"
#include "platform/linux/media/songcache/songkeeper.h"

#include <algorithm>
#include <utility>

// Asks a server for a song's byte again and again, one request at a time, until an answer counts
// as reached, then emits back() and rests. watch() arms m_next, whose timeout runs attempt(); that
// starts the fetch and m_timeout. Either onAnswer() or the timeout closes the attempt, and
// scheduleNext() arms m_next again. stop() breaks this cycle by clearing m_watching, the timers
// and the fetch.
OriginProbe::OriginProbe(SongKeeper& keeper, QObject* parent)
    : QObject(parent)
    , m_keeper(keeper) {
    m_next.setSingleShot(true);
    m_timeout.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, &OriginProbe::attempt);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        qCDebug(lcMedia) << "no answer through the proxy after" << m_timeoutMs << "ms";
        endAttempt();
        scheduleNext();
    });
}

OriginProbe::~OriginProbe() {
    stop();
}

SongRequest OriginProbe::oneByte(const QUrl& url, qint64 byte, const QByteArray& validator) {
    SongRequest request;
    request.url = url;
    request.from = std::max<qint64>(0, byte);
    request.to = request.from;
    request.ifRange = validator;
    return request;
}

void OriginProbe::watch(const SongRequest& request, std::function<int()> everyMs, int timeoutMs) {
    stop();
    m_request = request;
    m_everyMs = std::move(everyMs);
    m_timeoutMs = timeoutMs;
    m_attempts = 0;
    m_watching = true;
    // The first attempt waits a whole interval too. The function is asked anew for each wait, so
    // the pace can change while watching.
    m_next.start(m_everyMs());
}

void OriginProbe::stop() {
    m_watching = false;
    m_next.stop();
    endAttempt();
}

void OriginProbe::attempt() {
    endAttempt();
    ++m_attempts;
    m_sinceAttempt.start();
    m_timeout.start(m_timeoutMs);
    m_fetch = m_keeper.fetchSong(m_request);
    connect(m_fetch.get(), &SongFetch::answered, this, &OriginProbe::onAnswer);
    connect(m_fetch.get(), &SongFetch::finished, this, &OriginProbe::onAnswer);
}

void OriginProbe::onAnswer() {
    RequestOutcome outcome;
    // A fetch that ends without an answer counts as status 0.
    outcome.httpStatus = m_fetch->isAnswered() ? m_fetch->answer().status : 0;
    outcome.error =
        m_fetch->isFinished() ? feedfacts::netErrorOf(m_fetch->error()) : NetError::None;
    outcome.requestSent = m_fetch->hasSentRequest();
    outcome.viaProxy = true;
    const bool answered = m_fetch->isAnswered();
    if (answered && reachOf(outcome) == Reach::Reached) {
        // Its one byte is read to the end, which leaves the connection
        // open for the request that follows.
        if (outcome.httpStatus == 206 && !m_fetch->isFinished())
            return;
        qCInfo(lcMedia) << "the server answered" << outcome.httpStatus << "through the proxy after"
                        << m_attempts << "attempts";
        // Stopped before the signal goes out, so that a slot calling watch() again does not have
        // its new watch undone here.
        stop();
        Q_EMIT back();
        return;
    }
    if (!answered && !m_fetch->isFinished())
        return;
    qCDebug(lcMedia) << "attempt" << m_attempts << "through the proxy:" << outcome.httpStatus
                     << m_fetch->errorString();
    // Comes after the log, which still reads m_fetch.
    endAttempt();
    scheduleNext();
}

void OriginProbe::endAttempt() {
    m_timeout.stop();
    // m_fetch is emptied first and the signals cut next, so cancel() cannot lead back into
    // onAnswer().
    if (SongFetch* fetch = m_fetch.release()) {
        // Perhaps from inside one of its signals: it goes back in the loop.
        fetch->disconnect(this);
        fetch->cancel();
        fetch->deleteLater();
    }
}

void OriginProbe::scheduleNext() {
    if (!m_watching)
        return;
    // Attempts start everyMs() apart; one that took longer is followed at once.
    const qint64 took = m_sinceAttempt.elapsed();
    // With an interval of 5000 ms, an attempt that took 1200 leaves 3800 to wait, and one that
    // took 7000 leaves 0.
    m_next.start(int(std::max<qint64>(0, m_everyMs() - took)));
}
