// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/gstreamer/songfiller.h"

#include "platform/linux/media/gstreamer/feedfacts.h"
#include "platform/linux/media/medialog.h"
#include "platform/linux/media/songcache/responseheaders.h"
#include "platform/linux/media/songcache/songfill.h"
#include "platform/linux/media/songcache/songkeeper.h"
#include "platform/linux/media/songcache/startfetch.h"
#include "platform/linux/network/serverprobe.h"

#include <algorithm>
#include <utility>

namespace {

// What Qt may hold unread of an answer: past it, the connection waits (a
// metered lead reached, or memory full).
constexpr qint64 kReadBufferBytes = 256 * 1024;

} // namespace

SongFiller::SongFiller(SongKeeper& keeper, Plan plan, QObject* parent)
    : QObject(parent)
    , m_keeper(keeper)
    , m_plan(std::move(plan)) {
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] { fetchFrom(firstMissing()); });
}

SongFiller::~SongFiller() {
    dropFetch();
    setFilling(false);
}

void SongFiller::setFilling(bool filling) {
    if (std::exchange(m_filling, filling) != filling)
        m_keeper.setStreamFilling(this, filling);
}

bool SongFiller::reachedServer() const {
    return m_fetch ? m_fetch->hasSentRequest() : m_reachedServer;
}

qint64 SongFiller::firstMissing() const {
    return m_plan.store->heldUntil(m_readerAt);
}

void SongFiller::fillFrom(qint64 at, const QByteArray& version,
                          std::unique_ptr<SongFetch> underway) {
    const bool sameVersion = version == m_version;
    m_readerAt = at;
    m_version = version;
    m_retry.stop();
    if (underway) {
        dropFetch();
        readFrom(std::move(underway));
        return;
    }
    const qint64 want = firstMissing();
    const qint64 length = m_plan.store->length();
    if (m_fetch) {
        // A request under way that brings these bytes soon is read on.
        const qint64 next = m_fetch->isAnswered() ? m_fetch->nextOffset() : m_fetch->request().from;
        if (!m_plan.askRange || (sameVersion && next <= want && want - next <= kFarBehindBytes))
            return;
        dropFetch();
    }
    if (length < 0 || want < length)
        fetchFrom(want);
}

void SongFiller::stop() {
    m_retry.stop();
    dropFetch();
    setFilling(false);
}

void SongFiller::readerAt(qint64 at) {
    m_readerAt = std::max(m_readerAt, at);
    m_plan.store->release(m_readerAt);
    if (m_fetch)
        drain();
}

void SongFiller::fetchFrom(qint64 byte, qint64 to) {
    SongRequest request;
    request.url = m_plan.url;
    if (m_plan.askRange) {
        request.from = byte;
        request.to = to;
        // A server that answers any If-Range with the whole song is asked
        // for the range alone; its answer's strong ETag tells the version.
        if (m_ifRangeHeeded)
            request.ifRange = m_version;
        qCDebug(lcMedia) << "asking for the song from byte" << byte;
    } else {
        qCDebug(lcMedia) << "asking for the whole song, to play on from byte" << byte;
    }
    readFrom(m_keeper.fetchSong(request, kReadBufferBytes));
}

void SongFiller::readFrom(std::unique_ptr<SongFetch> fetch) {
    m_heldAtAsk = firstMissing();
    m_fetch = std::move(fetch);
    m_fetchFrom = m_fetch->isAnswered() ? m_fetch->nextOffset() : m_fetch->request().from;
    m_fetch->keepInto(m_plan.store);
    setFilling(true);
    if (!m_fetch->hasSentRequest())
        connect(m_fetch.get(), &SongFetch::requestSent, this, [this] {
            qCDebug(lcMedia) << "the request went out";
            Q_EMIT requestSent();
        });
    if (!m_fetch->isAnswered())
        connect(m_fetch.get(), &SongFetch::answered, this, &SongFiller::onAnswered);
    connect(m_fetch.get(), &SongFetch::readyRead, this, &SongFiller::drain);
    connect(m_fetch.get(), &SongFetch::finished, this, &SongFiller::drain);
    if (m_fetch->isAnswered())
        QMetaObject::invokeMethod(this, &SongFiller::drain, Qt::QueuedConnection);
}

void SongFiller::onAnswered() {
    const SongAnswer answer = m_fetch->answer();
    qCDebug(lcMedia) << "answered" << answer.status;
    // The first answer names the version every later range asks for.
    if (answer.isSong() && m_version.isEmpty())
        m_version = answer.validator();
    Q_EMIT answered(answer);
    if (!m_fetch)
        return;
    const SongRequest& request = m_fetch->request();
    // At or past the song's end: every byte of it has come.
    if (answer.status == 416 && answer.unsatisfiedLength && request.from > 0 &&
        *answer.unsatisfiedLength <= request.from) {
        qCInfo(lcMedia) << "the song ends at" << *answer.unsatisfiedLength << ": all of it came";
        m_plan.store->endsAt(*answer.unsatisfiedLength);
        dropFetch();
        setFilling(false);
        Q_EMIT arrived();
        return;
    }
    if (answer.status == 206 && answer.offset == request.from) {
        if (!m_version.isEmpty() && answer.validator() != m_version) {
            m_ifRangeHeeded = true;
            // A server that ignores If-Range: the new version, whole.
            qCInfo(lcMedia) << "a range of another version: fetching the song whole";
            m_plan.askRange = false;
            dropFetch();
            fetchFrom(0);
        }
        return;
    }
    if (answer.status == 200 && request.from > 0 && !request.ifRange.isEmpty() &&
        responseheaders::isStrongEtag(m_version) && answer.validator() == m_version &&
        answer.acceptsRanges) {
        // The version asked for, whole: the server does not heed If-Range.
        qCInfo(lcMedia) << "the whole song for a range of its version: asking for the range alone";
        m_ifRangeHeeded = false;
        dropFetch();
        fetchFrom(firstMissing());
        return;
    }
    if (answer.status == 200)
        return; // the whole song: the store takes what it holds already again
    if (answer.status == 206) {
        const QString why = QStringLiteral("a range not asked for");
        breakOff({feedfacts::readFacts(why), why, outcome()});
        return;
    }
    const QString why = QStringLiteral("status %1").arg(answer.status);
    breakOff({feedfacts::networkFacts(m_fetch->error(), why), why, outcome()});
}

void SongFiller::drain() {
    if (!m_fetch)
        return;
    if (!m_fetch->isAnswered()) {
        if (m_fetch->isFinished())
            onFinished();
        return;
    }
    bool heldBack = false;
    const qint64 before = m_fetch->nextOffset();
    while (m_fetch->bytesAvailable() > 0) {
        qint64 max = std::min(m_fetch->bytesAvailable(), m_plan.store->room());
        if (m_plan.leadBytes >= 0)
            max = std::min(max, m_readerAt + m_plan.leadBytes - m_fetch->nextOffset());
        if (max <= 0) {
            heldBack = true;
            break;
        }
        static_cast<void>(m_fetch->read(max)); // into the store
    }
    const bool came = m_fetch->nextOffset() > before;
    if (came && m_plan.store->heldUntil(m_readerAt) > m_readerAt) {
        m_triesInARow = 0;
        m_backoffTry = 0;
    }
    setFilling(!heldBack);
    if (came) {
        keepStart();
        Q_EMIT arrived();
    }
    if (m_fetch && m_fetch->isFinished() && m_fetch->bytesAvailable() == 0)
        onFinished();
}

void SongFiller::keepStart() {
    // Once the song's first bytes are held they are its start, so that the
    // next play of it starts from disk and its start is not fetched again.
    // Once for each version held: a new one replaces the start of the old.
    const int version = m_plan.store->generation();
    if (m_startKeptOf == version)
        return;
    SongStart start = m_plan.store->startOf(StartFetch::kStartBytes);
    if (start.bytes.isEmpty())
        return;
    m_startKeptOf = version;
    m_keeper.keepStart(start);
}

void SongFiller::onFinished() {
    if (m_fetch->error() != QNetworkReply::NoError || !m_fetch->isAnswered()) {
        breakOff({feedfacts::networkFacts(m_fetch->error(), m_fetch->errorString()),
                  m_fetch->errorString(), outcome()});
        return;
    }
    if (!m_fetch->answer().isSong())
        return; // told when answered
    const bool bounded = m_fetch->request().to >= 0;
    const qint64 length = m_fetch->answer().totalLength;
    if (!bounded && length >= 0 && m_fetch->nextOffset() < length) {
        const QString why = QStringLiteral("the answer ended before the song");
        breakOff({feedfacts::readFacts(why), why, outcome()});
        return;
    }
    m_reachedServer = true;
    dropFetch();
    setFilling(false);
    Q_EMIT arrived();
    // A start's range came whole, or bytes before the reader: the rest follows.
    const qint64 want = firstMissing();
    if (const qint64 end = m_plan.store->length(); end < 0 || want < end) {
        fetchFrom(want);
        return;
    }
    fillHoleBefore();
}

void SongFiller::fillHoleBefore() {
    // The song is held from the reader to its end; a hole before it (the
    // place a changed song went on from) is filled too, so that one
    // version is kept whole. Not on a metered network: that is for playing.
    if (m_plan.leadBytes >= 0)
        return;
    const qint64 length = m_plan.store->length();
    const qint64 hole = m_plan.store->heldUntil(0);
    if (length <= 0 || hole >= length)
        return;
    const qint64 next = m_plan.store->nextHeld(hole);
    qCDebug(lcMedia) << "filling the hole from byte" << hole << "to" << next;
    fetchFrom(hole, next > hole ? next - 1 : -1);
}

void SongFiller::breakOff(FillFailure failure) {
    m_reachedServer = !m_fetch || m_fetch->hasSentRequest();
    const qint64 at = m_fetch ? m_fetch->nextOffset() : firstMissing();
    const bool answeredSong = m_fetch && m_fetch->isAnswered() && m_fetch->answer().isSong();
    dropFetch();
    setFilling(false);
    if (answeredSong)
        m_fruitless = firstMissing() > m_heldAtAsk ? 0 : m_fruitless + 1;
    if (m_fruitless >= kFruitlessAnswers) {
        qCInfo(lcMedia) << "the server answered" << m_fruitless
                        << "times with no byte not held: not asking again";
        failure.facts.noMoreToCome = true;
        Q_EMIT failed(failure);
        return;
    }
    // While the server was sending the song, it is asked again at once from
    // the first byte not held, by a range naming its version, so that what
    // waits plays on.
    const bool sent = m_plan.store->heldUntil(m_readerAt) > m_readerAt || at > m_fetchFrom;
    if (sent && retryInPlace(failure.request, m_triesInARow)) {
        ++m_triesInARow;
        qCInfo(lcMedia) << "the answer broke off at" << at << "(" << failure.why
                        << "): asking on from there";
        fetchFrom(firstMissing());
        return;
    }
    qCInfo(lcMedia) << "the song's bytes stopped at" << at << ":" << failure.why;
    // Tried again after the back-off while the owner plays what is held
    // (it may stop that when told).
    m_retry.start(retryWaitMs(++m_backoffTry));
    Q_EMIT failed(failure);
}

void SongFiller::dropFetch() {
    // Perhaps from inside one of its signals: it goes once back in the loop.
    if (SongFetch* fetch = m_fetch.release()) {
        fetch->disconnect(this);
        fetch->cancel();
        fetch->deleteLater();
    }
}

RequestOutcome SongFiller::outcome() const {
    RequestOutcome outcome;
    outcome.httpStatus = m_fetch && m_fetch->isAnswered() ? m_fetch->answer().status : 0;
    outcome.error = m_fetch ? feedfacts::netErrorOf(m_fetch->error()) : NetError::None;
    outcome.requestSent = m_fetch && m_fetch->hasSentRequest();
    outcome.viaProxy = ServerProbe::throughProxy(m_plan.url);
    return outcome;
}
