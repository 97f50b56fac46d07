// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/gstreamer/songfeed.h"

#include "platform/linux/media/gstreamer/appsrcqueue.h"
#include "platform/linux/media/gstreamer/feedfacts.h"
#include "platform/linux/media/gstreamer/gref.h"
#include "platform/linux/media/gstreamer/mp3stream.h"
#include "platform/linux/media/medialog.h"
#include "platform/linux/media/songcache/songfetch.h"
#include "platform/linux/media/songcache/songfill.h"
#include "platform/linux/network/serverprobe.h"

#include <QFile>
#include <QMetaObject>

#include <gst/tag/tag.h>

#include <algorithm>
#include <utility>

namespace {

// What Qt may hold unread of an answer: past it, the connection waits.
constexpr qint64 kReadBufferBytes = 256 * 1024;

using feedfacts::networkFacts;
using feedfacts::readFacts;

} // namespace

SongFeed::SongFeed(SongKeeper& keeper, FeedPlan plan, PipelineEventHandler handler, QObject* parent)
    : QObject(parent)
    , m_keeper(keeper)
    , m_plan(std::move(plan))
    , m_handler(std::move(handler))
    , m_appsrc(std::make_shared<AppsrcQueue>(kLowBytes, kHighBytes)) {
    m_appsrc->onMore(this, [this] { pump(); });
    m_next = m_plan.from;
    if (m_plan.from != 0)
        m_tag.giveUp();
    if (!m_plan.keptFile.isEmpty()) {
        m_file = std::make_unique<QFile>(m_plan.keptFile);
        if (!m_file->open(QIODevice::ReadOnly) || !m_file->seek(m_plan.from)) {
            StreamErrorFacts facts;
            facts.domain = QByteArray(g_quark_to_string(GST_RESOURCE_ERROR));
            facts.code = GST_RESOURCE_ERROR_OPEN_READ;
            fail(facts, QStringLiteral("cannot read the kept file: ") + m_file->errorString());
            return;
        }
        m_appsrc->declareMp3();
    } else if (m_plan.start && m_next == 0 && m_plan.start->totalLength > 0) {
        // Whole, or on its way with its answer come: what came plays now.
        SongStart& start = *m_plan.start;
        pipelineevent::HttpResponse answer;
        answer.status = 206;
        answer.acceptsRanges = true;
        SongAnswer startAnswer;
        startAnswer.etag = start.etag;
        startAnswer.lastModified = start.lastModified;
        answer.validator = startAnswer.validator();
        report(answer);
        if (m_plan.fill) {
            SongFill::Response response;
            response.totalLength = start.totalLength;
            response.etag = start.etag;
            response.lastModified = start.lastModified;
            m_plan.fill->begin(response);
            m_plan.fill->write(0, start.bytes);
        }
        m_appsrc->declareMp3();
        send(m_next, start.bytes.mid(m_next));
        if (m_next >= start.totalLength) {
            endOfSong(); // a song shorter than a start
            return;
        }
        m_plan.validator = answer.validator;
        if (start.underway)
            readFrom(std::move(start.underway), m_next);
        else
            fetchFrom(m_next);
    } else {
        // A start asked for but not answered yet is this stream's request.
        std::unique_ptr<SongFetch> asked =
            m_plan.start && m_next == 0 ? std::move(m_plan.start->underway) : nullptr;
        m_plan.start.reset();
        if (asked)
            readFrom(std::move(asked), m_next);
        else
            fetchFrom(m_next);
    }
    pump();
}

SongFeed::~SongFeed() {
    m_appsrc->close();
    setFilling(false);
}

void SongFeed::setFilling(bool filling) {
    if (std::exchange(m_filling, filling) != filling)
        m_keeper.setStreamFilling(this, filling);
}

std::function<void(GstElement*)> SongFeed::sourceSetUp() const {
    return m_appsrc->sourceSetUp();
}

std::shared_ptr<const FeedCounters> SongFeed::counters() const {
    return m_counters;
}

bool SongFeed::reachedServer() const {
    return m_fetch ? m_fetch->hasSentRequest() : m_reachedServer;
}

void SongFeed::report(PipelineEvent event) {
    // Never from inside the caller's own call: the handler may drop this feed.
    auto held = std::make_shared<const PipelineEvent>(std::move(event));
    QMetaObject::invokeMethod(
        this, [this, held] { m_handler(*held); }, Qt::QueuedConnection);
}

void SongFeed::fetchFrom(qint64 byte) {
    SongRequest request;
    request.url = m_plan.url;
    if (m_plan.askRange) {
        request.from = byte;
        request.ifRange = m_plan.validator;
        qCDebug(lcMedia) << "asking for the song from byte" << byte;
    } else {
        qCDebug(lcMedia) << "asking for the whole song, to play on from byte" << byte;
    }
    readFrom(m_keeper.fetchSong(request, kReadBufferBytes), byte);
}

void SongFeed::readFrom(std::unique_ptr<SongFetch> fetch, qint64 byte) {
    m_skipTo = byte;
    m_fetchFrom = byte;
    setFilling(true); // until the appsrc's queue is full
    m_fetch = std::move(fetch);
    if (m_plan.fill)
        m_fetch->keepInto(m_plan.fill);
    if (!m_fetch->hasSentRequest())
        connect(m_fetch.get(), &SongFetch::requestSent, this,
                [] { qCDebug(lcMedia) << "the request went out"; });
    if (!m_fetch->isAnswered())
        connect(m_fetch.get(), &SongFetch::answered, this, &SongFeed::onAnswered);
    connect(m_fetch.get(), &SongFetch::readyRead, this, &SongFeed::pump);
    connect(m_fetch.get(), &SongFetch::finished, this, &SongFeed::pump);
}

void SongFeed::onAnswered() {
    const SongAnswer& answer = m_fetch->answer();
    qCDebug(lcMedia) << "answered" << answer.status;
    // A version other than the one heard so far must not join its bytes:
    // those sent already are of the old one. The next stream then asks in
    // the old version's name and finds the same time in the new one.
    const bool sameVersion = m_plan.validator.isEmpty() || answer.validator() == m_plan.validator;
    const bool changedUnderway = answer.isSong() && !sameVersion && m_counters->bytes > 0;
    pipelineevent::HttpResponse event;
    event.status = answer.status;
    event.acceptsRanges = answer.acceptsRanges;
    event.completeLength = answer.unsatisfiedLength;
    if (!changedUnderway)
        event.validator = answer.validator();
    report(event);
    if (changedUnderway) {
        fail(readFacts(QString()), QStringLiteral("the song changed on the server"));
        return;
    }
    // At or past the song's end: every byte of it has come.
    if (answer.status == 416 && answer.unsatisfiedLength && m_next > 0 &&
        *answer.unsatisfiedLength <= m_next) {
        qCInfo(lcMedia) << "the song ends at" << *answer.unsatisfiedLength << ": all of it came";
        dropFetch();
        endOfSong();
        return;
    }
    if (answer.status == 206 && answer.offset == m_fetch->request().from) {
        if (!sameVersion) {
            // A server that ignores If-Range: the new version, whole.
            qCInfo(lcMedia) << "a range of another version: fetching the song whole";
            m_plan.askRange = false;
            dropFetch();
            fetchFrom(m_next);
            return;
        }
        m_skipTo = answer.offset;
    } else if (answer.status == 200) {
        // The whole song: the start was asked for, the server takes no
        // ranges, or the song changed (and its tag may be another length).
        if (!sameVersion)
            qCInfo(lcMedia) << "the song changed on the server: playing on in its new version";
        m_skipTo = !sameVersion && m_plan.tagBytes > 0 && m_next > 0 ? -1 : m_next;
    } else {
        if (answer.status == 0 && retry())
            return;
        const QString why = answer.status == 206 ? QStringLiteral("a range not asked for")
                                                 : QStringLiteral("status %1").arg(answer.status);
        fail(answer.status == 206 ? readFacts(why) : networkFacts(m_fetch->error(), why), why);
        return;
    }
    // Only an answer that names MP3 skips type finding; the engine reads
    // its tag itself. Another goes through the type finder, which knows an
    // error page when it sees one.
    if (!answer.validator().isEmpty())
        m_plan.validator = answer.validator();
    const bool mp3 = m_plan.start || mp3stream::isMp3ContentType(answer.contentType);
    if (!mp3)
        m_tag.giveUp();
    if (mp3 && !m_plan.start)
        m_appsrc->declareMp3();
    pump();
}

void SongFeed::dropFetch() {
    // Perhaps from inside one of its signals: it goes once back in the loop.
    if (SongFetch* fetch = m_fetch.release()) {
        fetch->disconnect(this);
        fetch->cancel();
        fetch->deleteLater();
    }
}

void SongFeed::pump() {
    if (m_ended)
        return;
    const qint64 room = kHighBytes - m_appsrc->queued();
    if (m_file)
        pumpFile(room);
    else if (m_fetch)
        pumpNetwork(room);
}

void SongFeed::pumpFile(qint64 room) {
    while (room > 0 && !m_ended) {
        const QByteArray bytes = m_file->read(std::min<qint64>(room, 64 * 1024));
        if (bytes.isEmpty()) {
            if (m_file->atEnd())
                endOfSong();
            else
                fail(readFacts(m_file->errorString()),
                     QStringLiteral("cannot read the kept file: ") + m_file->errorString());
            return;
        }
        send(m_next, bytes);
        room -= bytes.size();
    }
}

void SongFeed::pumpNetwork(qint64 room) {
    if (!m_fetch->isAnswered()) {
        if (m_fetch->isFinished() && !retry())
            fail(networkFacts(m_fetch->error(), m_fetch->errorString()), m_fetch->errorString());
        return;
    }
    while (room > 0 && m_fetch->bytesAvailable() > 0 && !m_ended) {
        QByteArray bytes = m_fetch->read(std::min(room, m_fetch->bytesAvailable()));
        qint64 at = m_fetch->nextOffset() - bytes.size(); // the bytes' place in the song
        if (m_skipTo < 0) {
            // A changed song: the length of its tag tells where the same
            // time in it is.
            m_head += bytes;
            if (m_head.size() < id3v2::kHeaderSize)
                continue;
            const qint64 tag = id3v2::tagSize(m_head).value_or(0);
            m_skipTo = std::max<qint64>(0, m_next - m_plan.tagBytes + tag);
            at = 0;
            bytes = std::exchange(m_head, {});
        }
        if (at + bytes.size() <= m_skipTo)
            continue; // before where the song stands
        if (at < m_skipTo) {
            bytes.remove(0, m_skipTo - at);
            at = m_skipTo;
        }
        send(at, bytes);
        room -= bytes.size();
    }
    // Full, the link waits for the decoder; run low, it goes at full speed.
    if (room <= 0)
        setFilling(false);
    else if (kHighBytes - room < kLowBytes)
        setFilling(true);
    if (!m_fetch->isFinished() || m_fetch->bytesAvailable() > 0 || m_ended)
        return;
    const SongAnswer& answer = m_fetch->answer();
    if (m_fetch->error() == QNetworkReply::NoError &&
        (answer.totalLength < 0 || m_fetch->nextOffset() >= answer.totalLength)) {
        endOfSong();
        return;
    }
    if (m_fetch->error() == QNetworkReply::NoError && m_fetch->request().to >= 0) {
        dropFetch(); // a start's range, come whole: the rest follows
        fetchFrom(m_next);
        return;
    }
    if (retry())
        return;
    if (m_fetch->error() == QNetworkReply::NoError)
        fail(readFacts(QString()), QStringLiteral("the answer ended before the song"));
    else
        fail(networkFacts(m_fetch->error(), m_fetch->errorString()), m_fetch->errorString());
}

// An answer broke off: while the server was sending the song (this feed got
// some of it), it is asked again from where the bytes stopped, by a range
// naming their version, so that what waits in the pipeline plays on; the
// recovery policy says when (retryInPlace).
bool SongFeed::retry() {
    if (m_next == m_plan.from)
        return false; // nothing of the song came in this stream
    if (m_next > m_fetchFrom)
        m_triesInARow = 0; // this answer brought some
    if (!retryInPlace(outcome(), m_triesInARow))
        return false;
    ++m_triesInARow;
    qCInfo(lcMedia) << "the answer broke off at" << m_next << "(" << m_fetch->errorString()
                    << "): asking on from there";
    dropFetch();
    fetchFrom(m_next);
    return true;
}

RequestOutcome SongFeed::outcome() const {
    RequestOutcome outcome;
    outcome.httpStatus = m_fetch->isAnswered() ? m_fetch->answer().status : 0;
    outcome.error = feedfacts::netErrorOf(m_fetch->error());
    outcome.requestSent = m_fetch->hasSentRequest();
    outcome.viaProxy = ServerProbe::throughProxy(m_plan.url);
    return outcome;
}

void SongFeed::send(qint64 offset, QByteArray bytes) {
    if (bytes.isEmpty())
        return;
    if (m_tag.status() == id3v2::TagReader::Status::NeedMore)
        readTag(bytes, offset);
    m_next = offset + bytes.size();
    // Offsets count from the stream's own first byte: the parser times
    // what it gets from there, whatever place in the song that is.
    const qint64 streamOffset = m_counters->bytes.fetch_add(bytes.size());
    if (streamOffset == 0)
        qCDebug(lcMedia) << "the first" << bytes.size() << "bytes to the decoder";
    m_appsrc->push(streamOffset, bytes);
}

// The song's ID3v2 tag, read from its first bytes: its title for the
// engine, and its length, where the audio starts (known even of a tag too
// large to hold, whose title is then not read).
void SongFeed::readTag(const QByteArray& bytes, qint64 offset) {
    const id3v2::TagReader::Status status = m_tag.feed(offset, bytes);
    if (status == id3v2::TagReader::Status::TooLarge)
        m_counters->tagBytes = m_tag.size();
    if (status != id3v2::TagReader::Status::Complete)
        return;
    m_counters->tagBytes = m_tag.size();
    const QByteArray tag = m_tag.takeTag();
    const auto buffer =
        GRef<GstBuffer>::adopt(gst_buffer_new_memdup(tag.constData(), gsize(tag.size())));
    const auto tags = GRef<GstTagList>::adopt(gst_tag_list_from_id3v2_tag(buffer.get()));
    GRef<gchar> title;
    if (tags && gst_tag_list_get_string(tags.get(), GST_TAG_TITLE, title.out())) {
        pipelineevent::Tags event;
        event.title = QString::fromUtf8(title.get()).trimmed();
        if (!event.title.isEmpty())
            report(event);
    }
}

void SongFeed::endOfSong() {
    m_ended = true;
    setFilling(false);
    m_counters->finished = true;
    m_appsrc->endOfStream();
}

void SongFeed::fail(StreamErrorFacts facts, const QString& why) {
    if (m_ended)
        return;
    m_ended = true;
    setFilling(false);
    qCInfo(lcMedia) << "the song's bytes stopped at" << m_next << ":" << why;
    m_reachedServer = !m_fetch || m_fetch->hasSentRequest();
    pipelineevent::Error error;
    if (m_fetch)
        error.request = outcome();
    dropFetch();
    facts.text += QLatin1Char(' ') + why;
    error.facts = std::move(facts);
    error.detail = why;
    report(error);
}
