// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/gstreamer/id3v2tag.h"
#include "platform/linux/media/gstreamer/songfiller.h"
#include "platform/linux/media/gstreamer/streampipeline.h"
#include "platform/linux/media/songcache/songkeeper.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AppsrcQueue;
class QFile;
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
    // The song's store: what the network brings is held there, and the
    // feed reads it from there.
    std::shared_ptr<SongFill> fill;
    // What fills that store from the network (the engine's, for the song);
    // none: the feed makes its own.
    SongFiller* filler = nullptr;
};

// What a feed has sent into its pipeline; read on any thread.
struct FeedCounters {
    std::atomic<qint64> bytes{0};      // sent to the decoder, or waiting in the appsrc
    std::atomic<qint64> tagBytes{0};   // of those, the ID3v2 tag at the song's start
    std::atomic<bool> finished{false}; // the song's last byte was sent
};

// The one way a song's bytes reach the decoder: an appsrc that the program
// feeds from the kept file, or from the song's store (SongFill), which holds
// the start fetched ahead and everything the network brought; a SongFiller
// fills the store's holes from the network meanwhile. It keeps the appsrc's
// queue between a low and a high mark; the store holds what is ahead of it.
// A break in the network is not a break in what is read: the feed plays on
// from what is held, and tells the engine of the break only once nothing
// held is left to send and the appsrc has taken all it was sent.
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

    // While the appsrc holds less than this, more is sent; up to kHighBytes.
    static constexpr qint64 kLowBytes = 256 * 1024;
    static constexpr qint64 kHighBytes = 512 * 1024;

private:
    void pump();
    void pumpFile(qint64 room);
    void pumpStore(qint64 room);
    // The store holds another version than the one being played: false
    // when the feed cannot go on with it.
    bool followVersion();
    void onAnswered(const SongAnswer& answer);
    void declareMp3();
    void send(qint64 offset, QByteArray bytes);
    void readTag(const QByteArray& bytes, qint64 offset);
    void endOfSong();
    void fail(StreamErrorFacts facts, const QString& why,
              std::optional<RequestOutcome> request = std::nullopt);
    void report(PipelineEvent event);

    FeedPlan m_plan;
    SongKeeper& m_keeper;
    PipelineEventHandler m_handler;
    std::shared_ptr<AppsrcQueue> m_appsrc;
    std::shared_ptr<FeedCounters> m_counters = std::make_shared<FeedCounters>();
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<SongFiller> m_ownFiller;
    QPointer<SongFiller> m_filler;
    qint64 m_next = 0; // the song's next byte to send
    // The version being played (its If-Range validator) and the store's
    // count of versions when the feed last looked.
    QByteArray m_version;
    int m_generation = 0;
    // A version other than the one heard came before anything was sent: its
    // tag's length tells where the same time in it is.
    bool m_remap = false;
    // The network broke off; told once nothing held is left.
    std::optional<FillFailure> m_broken;
    // The song's ID3v2 tag, read from its first bytes; up to 1 MiB is held.
    id3v2::TagReader m_tag{1024 * 1024};
    bool m_ended = false;
    bool m_declaredMp3 = false;
    bool m_reachedServer = true; // as the last request left it, once the filler is gone
    // While the network is broken and all held is sent: looks whether the
    // appsrc has taken it.
    QTimer m_drainLook;
};
