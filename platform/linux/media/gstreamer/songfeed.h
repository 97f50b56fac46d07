// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/gstreamer/id3v2tag.h"
#include "platform/linux/media/gstreamer/streampipeline.h"
#include "platform/linux/media/songcache/songkeeper.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AppsrcQueue;
class QFile;
class SongFetch;
class SongFill;
typedef struct _GstElement GstElement;

// Where one stream's bytes come from, and from which byte of the song.
struct FeedPlan {
    QUrl url;
    qint64 from = 0; // the song's byte the stream starts at
    // The whole song on disk: read from there, nothing from the network.
    QString keptFile;
    // The song's first bytes, fetched ahead: sent at once, the rest fetched;
    // a start still on its way is read on from its own request.
    std::optional<SongStart> start;
    // What names the version the listener heard so far (If-Range): a song
    // changed since comes whole, and plays on at the same time in the song.
    QByteArray validator;
    // The ID3v2 tag's length in that version: where the audio starts.
    qint64 tagBytes = 0;
    // The server answers range requests (as far as known); else the song is
    // fetched from its first byte and what comes before `from` is skipped.
    bool askRange = true;
    // Keeps the song's bytes from the network as they arrive.
    std::shared_ptr<SongFill> fill;
};

// What a feed has sent into its pipeline; read on any thread.
struct FeedCounters {
    std::atomic<qint64> bytes{0};      // sent to the decoder, or waiting in the appsrc
    std::atomic<qint64> tagBytes{0};   // of those, the ID3v2 tag at the song's start
    std::atomic<bool> finished{false}; // the song's last byte was sent
};

// The one way a song's bytes reach the decoder: an appsrc that the program
// feeds from the kept file, the start fetched ahead, or the network (one
// request through the keeper's connections, a range from `from` with
// If-Range), in that order. It keeps the appsrc's queue between a low and a
// high mark, so a song that arrives faster than it plays waits in the
// connection, not in memory. From its request until that queue is full,
// and again once it runs below the low mark, it reads at the link's full
// speed, and tells the keeper so (SongKeeper::setStreamFilling).
//
// What the answers say reaches the engine as pipeline events (the answer's
// status and ranges, the title of the song's tag, a broken or refused
// answer as an Error), through `handler`, always from the event loop.
//
// GUI thread; sourceSetUp() runs on the thread that starts the pipeline.
// Destroyed, it ends its request; the pipeline may outlive it.
class SongFeed : public QObject {
    Q_OBJECT
public:
    SongFeed(SongKeeper& keeper, FeedPlan plan, PipelineEventHandler handler,
             QObject* parent = nullptr);
    ~SongFeed() override;
    Q_DISABLE_COPY_MOVE(SongFeed)

    // What the pipeline calls with its source (an appsrc) once it is made.
    [[nodiscard]] std::function<void(GstElement*)> sourceSetUp() const;
    [[nodiscard]] std::shared_ptr<const FeedCounters> counters() const;
    // Whether the song's server has had the last request: false when it was
    // refused, its name did not resolve, or no connection was made yet.
    // Bytes from the kept file or from memory need no server.
    [[nodiscard]] bool reachedServer() const;

    // While the appsrc holds less than this, more is read; up to kHighBytes.
    static constexpr qint64 kLowBytes = 256 * 1024;
    static constexpr qint64 kHighBytes = 512 * 1024;

private:
    void pump();
    void pumpFile(qint64 room);
    void pumpStart(qint64 room);
    void pumpNetwork(qint64 room);
    void fetchFrom(qint64 byte);
    // Sends what `fetch` brings from the song's byte `byte` on.
    void readFrom(std::unique_ptr<SongFetch> fetch, qint64 byte);
    void onAnswered();
    void dropFetch();
    bool retry();
    // What the current request came to, for the recovery policy.
    [[nodiscard]] RequestOutcome outcome() const;
    void send(qint64 offset, QByteArray bytes);
    void readTag(const QByteArray& bytes, qint64 offset);
    void endOfSong();
    void fail(StreamErrorFacts facts, const QString& why);
    void report(PipelineEvent event);
    // Tells the keeper whether this stream reads at the link's full speed.
    void setFilling(bool filling);

    SongKeeper& m_keeper;
    FeedPlan m_plan;
    PipelineEventHandler m_handler;
    std::shared_ptr<AppsrcQueue> m_appsrc;
    std::shared_ptr<FeedCounters> m_counters = std::make_shared<FeedCounters>();
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<SongFetch> m_fetch;
    qint64 m_next = 0; // the song's next byte to send
    // Where the answer's bytes start to be sent: those before were heard
    // already; -1 until a changed song's tag says.
    qint64 m_skipTo = 0;
    qint64 m_fetchFrom = 0; // where the current request started
    int m_triesInARow = 0;  // retries in place with no byte between
    QByteArray m_head;      // a changed song's first bytes, until its tag's length is known
    // The song's ID3v2 tag, read from its first bytes; up to 1 MiB is held.
    id3v2::TagReader m_tag{1024 * 1024};
    bool m_ended = false;
    bool m_reachedServer = true; // as the last request left it
    bool m_filling = false;
};
