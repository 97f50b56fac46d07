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
#include "platform/linux/media/songcache/songkeeper.h"

#include <QFile>
#include <QMetaObject>

#include <gst/tag/tag.h>

#include <algorithm>
#include <utility>

namespace {

// How often a feed whose network broke off looks whether the appsrc has
// taken all it was sent, to tell the engine only then.
constexpr int kDrainLookMs = 50;
// What may still wait in the appsrc when that is told: a few frames.
constexpr qint64 kDrainedBytes = 4096;

using feedfacts::readFacts;

} // namespace

SongFeed::SongFeed(SongKeeper& keeper, FeedPlan plan, PipelineEventHandler handler, QObject* parent)
    : QObject(parent)
    , m_plan(std::move(plan))
    , m_keeper(keeper)
    , m_handler(std::move(handler))
    , m_appsrc(std::make_shared<AppsrcQueue>(kLowBytes, kHighBytes)) {
    m_appsrc->onMore(this, [this] { pump(); });
    m_next = m_plan.from;
    if (m_plan.from != 0)
        m_tag.giveUp();
    if (!m_plan.keptFile.isEmpty()) {
        m_file = std::make_unique<QFile>(m_plan.keptFile);
        if (!m_file->open(QIODevice::ReadOnly) || !m_file->seek(m_plan.from)) {
            fail(feedfacts::keptFileFacts(m_file->errorString()),
                 QStringLiteral("cannot read the kept file: ") + m_file->errorString());
            return;
        }
        m_appsrc->declareMp3();
        pump();
        return;
    }
    if (!m_plan.fill)
        m_plan.fill = keeper.beginFill(m_plan.url);
    SongFill& store = *m_plan.fill;
    m_version = m_plan.validator;
    std::unique_ptr<SongFetch> underway;
    if (m_plan.start && m_next == 0 && m_plan.start->totalLength > 0) {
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
        SongFill::Response response;
        response.totalLength = start.totalLength;
        response.etag = start.etag;
        response.lastModified = start.lastModified;
        store.begin(response);
        store.write(0, start.bytes);
        m_version = answer.validator;
        underway = std::move(start.underway);
    } else if (m_plan.start && m_next == 0) {
        // A start asked for but not answered yet is this stream's request.
        underway = std::move(m_plan.start->underway);
    }
    // Bytes held from an earlier answer were taken as a song.
    if (m_plan.start || store.heldUntil(m_next) > m_next)
        declareMp3();
    // The store holds another version than the one heard, with its tag:
    // the same time in it is found at once.
    m_generation = store.generation();
    const QByteArray held = store.validator();
    if (!m_version.isEmpty() && !held.isEmpty() && held != m_version) {
        m_remap = m_next > 0 && m_plan.tagBytes > 0;
        m_version = held;
        if (m_remap)
            static_cast<void>(followVersion());
    }
    m_filler = m_plan.filler;
    if (!m_filler) {
        SongFiller::Plan fill{m_plan.url, m_plan.fill, m_plan.askRange,
                              keeper.isMetered() ? SongFiller::kMeteredLeadBytes : -1};
        m_ownFiller = std::make_unique<SongFiller>(keeper, std::move(fill));
        m_filler = m_ownFiller.get();
    }
    connect(m_filler, &SongFiller::answered, this, &SongFeed::onAnswered);
    connect(m_filler, &SongFiller::arrived, this, [this] {
        m_broken.reset();
        pump();
    });
    connect(m_filler, &SongFiller::failed, this, [this](const FillFailure& failure) {
        m_broken = failure;
        pump();
    });
    m_drainLook.setInterval(kDrainLookMs);
    connect(&m_drainLook, &QTimer::timeout, this, &SongFeed::pump);
    // A remap still waiting for the new version's tag asks from its start.
    m_filler->fillFrom(m_remap ? 0 : m_next, m_version, std::move(underway));
    m_plan.start.reset();
    pump();
}

SongFeed::~SongFeed() {
    m_appsrc->close();
    if (m_filler)
        m_filler->disconnect(this);
}

std::function<void(GstElement*)> SongFeed::sourceSetUp() const {
    return m_appsrc->sourceSetUp();
}

std::shared_ptr<const FeedCounters> SongFeed::counters() const {
    return m_counters;
}

bool SongFeed::reachedServer() const {
    return m_filler ? m_filler->reachedServer() : m_reachedServer;
}

void SongFeed::report(PipelineEvent event) {
    // Never from inside the caller's own call: the handler may drop this feed.
    auto held = std::make_shared<const PipelineEvent>(std::move(event));
    QMetaObject::invokeMethod(
        this, [this, held] { m_handler(*held); }, Qt::QueuedConnection);
}

void SongFeed::declareMp3() {
    if (!std::exchange(m_declaredMp3, true))
        m_appsrc->declareMp3();
}

void SongFeed::onAnswered(const SongAnswer& answer) {
    // A version other than the one heard so far must not join its bytes:
    // those sent already are of the old one. The next stream then asks in
    // the old version's name and finds the same time in the new one.
    const bool sameVersion = m_version.isEmpty() || answer.validator() == m_version;
    const bool changedUnderway = answer.isSong() && !sameVersion && m_counters->bytes > 0;
    // A start kept of the old version would begin the next play wrong.
    if (answer.isSong() && !sameVersion)
        m_keeper.startOutdated(m_plan.url);
    pipelineevent::HttpResponse event;
    event.status = answer.status;
    event.acceptsRanges = answer.acceptsRanges;
    event.completeLength = answer.unsatisfiedLength;
    if (!changedUnderway)
        event.validator = answer.validator();
    report(event);
    if (!answer.isSong() || changedUnderway)
        return; // the store tells the feed of the new version
    if (!sameVersion) {
        qCInfo(lcMedia) << "the song changed on the server: playing on in its new version";
        m_remap = m_next > 0 && m_plan.tagBytes > 0;
    }
    if (!answer.validator().isEmpty())
        m_version = answer.validator();
    // Only an answer that names MP3 skips type finding; the engine reads
    // its tag itself. Another goes through the type finder, which knows an
    // error page when it sees one.
    if (mp3stream::isMp3ContentType(answer.contentType))
        declareMp3();
    else if (!m_declaredMp3)
        m_tag.giveUp();
    pump();
}

void SongFeed::pump() {
    if (m_ended)
        return;
    const qint64 room = kHighBytes - m_appsrc->queued();
    if (m_file)
        pumpFile(room);
    else
        pumpStore(room);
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

void SongFeed::pumpStore(qint64 room) {
    const SongFill& store = *m_plan.fill;
    if (!followVersion())
        return;
    while (room > 0) {
        const QByteArray bytes = store.read(m_next, std::min<qint64>(room, 64 * 1024));
        if (bytes.isEmpty())
            break;
        send(m_next, bytes);
        room -= bytes.size();
    }
    if (m_filler)
        m_filler->readerAt(m_next);
    if (const qint64 length = store.length(); length >= 0 && m_next >= length) {
        endOfSong();
        return;
    }
    // The network broke off and nothing held is left: once the decoder has
    // what was sent, the engine hears of it.
    const bool drained = store.heldUntil(m_next) <= m_next;
    if (m_broken && drained && m_appsrc->queued() <= kDrainedBytes) {
        const FillFailure broken = *m_broken;
        fail(broken.facts, broken.why, broken.request);
        return;
    }
    if (m_broken && drained)
        m_drainLook.start();
    else
        m_drainLook.stop();
}

bool SongFeed::followVersion() {
    const SongFill& store = *m_plan.fill;
    if (const int generation = store.generation(); generation != m_generation) {
        m_generation = generation;
        if (m_counters->bytes > 0) {
            // Its server answered, with another version.
            RequestOutcome answered;
            answered.httpStatus = 200;
            answered.requestSent = true;
            fail(readFacts(QString()), QStringLiteral("the song changed on the server"), answered);
            return false;
        }
    }
    if (!m_remap)
        return true;
    // A changed song: the length of its tag tells where the same time in it
    // is, and the rest is asked from there.
    const QByteArray head = store.read(0, id3v2::kHeaderSize);
    if (head.size() < id3v2::kHeaderSize)
        return false; // on its way
    const qint64 tag = id3v2::tagSize(head).value_or(0);
    m_next = std::max<qint64>(0, m_next - m_plan.tagBytes + tag);
    m_remap = false;
    if (m_filler)
        m_filler->fillFrom(m_next, m_version);
    return true;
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
    m_drainLook.stop();
    m_counters->finished = true;
    m_appsrc->endOfStream();
}

void SongFeed::fail(StreamErrorFacts facts, const QString& why,
                    std::optional<RequestOutcome> request) {
    if (m_ended)
        return;
    m_ended = true;
    m_drainLook.stop();
    qCInfo(lcMedia) << "the song's bytes to the decoder stopped at" << m_next << ":" << why;
    if (m_filler) {
        m_reachedServer = m_filler->reachedServer();
        m_filler->disconnect(this);
        m_filler->stop();
        m_filler = nullptr;
    }
    pipelineevent::Error error;
    error.request = request;
    facts.text += QLatin1Char(' ') + why;
    error.facts = std::move(facts);
    error.detail = why;
    report(error);
}
