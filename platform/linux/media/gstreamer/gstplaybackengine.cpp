// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/gstplaybackengine.h"

#include "platform/linux/media/gstreamer/pipelinefactory.h"
#include "platform/linux/media/gstreamer/playbackphase.h"
#include "platform/linux/media/gstreamer/streamerror.h"
#include "platform/linux/media/gstreamer/streampipeline.h"
#include "platform/linux/media/medialog.h"
#include "platform/linux/media/songcache/songfill.h"
#include "platform/linux/media/songcache/songkeeper.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

namespace {

// How the engine treats a stream; fixed values tuned on loopback and on a
// server that sends no faster than the song's bit rate.
constexpr int kNoAudioTimeoutMs = 10000; // no sound by then: give up
constexpr qint64 kLeadMs = 150;          // audio received before playing
constexpr int kAssumedBitrate = 128000;  // ... counted at this rate until known
constexpr int kLeadMaxWaitMs = 300;      // ... but never wait longer than this
constexpr int kLeadCheckMs = 20;         // ... looking this often
constexpr int kResumeAttempts = 3;       // after the source's own retries
constexpr int kResumeFirstWaitMs = 500;  // doubles with each attempt
// A paused sound output's clock stands still. When it keeps running, the
// output was paused as it started and the sound server did not stop it: it
// either plays on, or, resumed, sits silent for as long as the pause lasted.
constexpr int kPauseCheckFirstMs = 400;  // the first look after a pause
constexpr int kPauseCheckMs = 300;       // ... then this often
constexpr qint64 kReplayAtMostMs = 1500; // a restart from the top replays no more

using Phase = PlaybackPhase;

} // namespace

struct GstPlaybackEngine::Private {
    using Failure = PlaybackEngine::Failure;

    // One opened URL: its pipeline and what we learnt about it.
    struct Stream {
        std::unique_ptr<StreamPipeline> pipeline;
        qint64 seekToMs = 0;        // where to start once prerolled; 0 once asked for
        QElapsedTimer sincePreroll; // from the first preroll on
        bool hasPlayed = false;     // reached PLAYING once
        bool bufferWasFull = false; // the buffer has been full since the start
        int httpStatus = -1;        // of the last answer; libsoup codes < 100
        bool acceptsRanges = false;
        int bitrate = 0;       // bits a second, from the parser's tags
        bool fromDisk = false; // plays the kept file
    };

    Private(GstPlaybackEngine* engine, SongKeeper& songKeeper)
        : q(engine)
        , keeper(songKeeper)
        , pipelines(engine) {
        watchdog.setSingleShot(true);
        leadTimer.setInterval(kLeadCheckMs);
        resumeTimer.setSingleShot(true);
        pauseCheck.setInterval(kPauseCheckMs);
    }

    GstPlaybackEngine* q;
    SongKeeper& keeper;
    PipelineFactory pipelines;
    // Keeps the song fetched from the network, across reconnects.
    std::shared_ptr<SongFill> fill;
    std::optional<Stream> stream;
    Phase phase = Phase::Idle;
    MediaPlayer::State state = MediaPlayer::State::Stopped;
    QUrl url;
    double volume = 0.5;
    bool muted = false;
    QString title;
    int resumeAttempt = 0;
    // Where the next stream starts, in Reconnecting and PausedDropped.
    qint64 restartAtMs = 0;

    QTimer watchdog;
    QTimer leadTimer;
    QTimer resumeTimer;
    // Checks, a moment after a pause, that the output really stopped.
    QTimer pauseCheck;

    void setState(MediaPlayer::State s) {
        if (state == s)
            return;
        state = s;
        Q_EMIT q->stateChanged(s);
    }

    void moveTo(Phase next) {
        phase = next;
        setState(shownState(next));
    }

    // Drops the stream, if any, and shows `end`.
    void endIn(MediaPlayer::State end) {
        dropStream();
        phase = Phase::Idle;
        setState(end);
    }

    [[nodiscard]] bool isPausedPlaying() const {
        return phase == Phase::Paused || phase == Phase::PausedInUnderrun;
    }

    // Starts a pipeline for `url`, starting at `atMs` into the song.
    void startStream(qint64 atMs) {
        dropStream();
        // A kept song plays from its file; another needs the network.
        const std::optional<QUrl> keptFile = keeper.keptFile(url);
        if (!keptFile && keeper.isOffline()) {
            fail(Failure::NeedsNetwork, QStringLiteral("offline, and the song is not kept"));
            return;
        }
        if (!keptFile && (!fill || fill->isKept()))
            fill = keeper.beginFill(url);
        auto pipeline = pipelines.create(keptFile.value_or(url),
                                         [this](const PipelineEvent& event) { onEvent(event); });
        if (!pipeline) {
            fail(Failure::Other, QStringLiteral("cannot create playbin"));
            return;
        }
        pipeline->setVolume(volume, muted);
        if (!keptFile)
            pipeline->keepInto(fill);
        stream.emplace();
        stream->pipeline = std::move(pipeline);
        stream->seekToMs = atMs;
        stream->fromDisk = keptFile.has_value();
        stream->acceptsRanges = stream->fromDisk;
        moveTo(Phase::Connecting);
        watchdog.start(kNoAudioTimeoutMs);
        // Preroll first; PLAYING follows once a safe amount has arrived.
        stream->pipeline->preroll();
    }

    // The pipeline stops in the background; nothing it still reports arrives.
    void dropStream() {
        watchdog.stop();
        leadTimer.stop();
        pauseCheck.stop();
        stream.reset();
    }

    void fail(Failure failure, const QString& detail) {
        qCInfo(lcMedia) << "stream failed:" << failure << detail << url;
        dropStream();
        resumeTimer.stop();
        phase = Phase::Idle;
        Q_EMIT q->failed(failure, detail);
        setState(MediaPlayer::State::Failed);
    }

    // Goes to PLAYING once enough has arrived to ride out a server that sends
    // no faster than the bit rate; on a fast server that is at once.
    void startWhenLeadIsSafe() {
        if (phase != Phase::WaitingForLead)
            return;
        const int bitrate = stream->bitrate > 0 ? stream->bitrate : kAssumedBitrate;
        if (stream->pipeline->audioBytesReceived() * 8 * 1000 >= qint64(bitrate) * kLeadMs ||
            stream->sincePreroll.elapsed() >= kLeadMaxWaitMs) {
            leadTimer.stop();
            moveTo(Phase::Starting);
            stream->pipeline->play();
        } else if (!leadTimer.isActive()) {
            leadTimer.start();
        }
    }

    void pause() {
        switch (phase) {
        case Phase::Connecting:
        case Phase::WaitingForLead:
            leadTimer.stop();
            watchdog.stop(); // a person's pause is no server's silence
            moveTo(phase == Phase::Connecting ? Phase::HeldConnecting : Phase::HeldReady);
            return;
        case Phase::Starting: // PLAYING may not be reached yet: pause after it
        case Phase::Playing:
        case Phase::Resuming:
        case Phase::Underrun:
            stream->pipeline->pauseOutput();
            pauseCheck.start(kPauseCheckFirstMs);
            moveTo(phase == Phase::Underrun ? Phase::PausedInUnderrun : Phase::Paused);
            return;
        default:
            return; // no stream, or paused already
        }
    }

    void resume() {
        pauseCheck.stop();
        switch (phase) {
        case Phase::HeldConnecting:
            moveTo(Phase::Connecting);
            watchdog.start(kNoAudioTimeoutMs);
            return;
        case Phase::HeldReady:
            moveTo(Phase::WaitingForLead);
            watchdog.start(kNoAudioTimeoutMs);
            startWhenLeadIsSafe();
            return;
        case Phase::Paused:
            moveTo(Phase::Resuming);
            stream->pipeline->resumeOutput();
            return;
        case Phase::PausedInUnderrun:
            moveTo(Phase::Underrun);
            return;
        case Phase::PausedDropped:
            startStream(restartAtMs);
            return;
        default:
            return; // not paused
        }
    }

    // Each event from the current pipeline, on the GUI thread.
    void onEvent(const PipelineEvent& event) {
        std::visit([this](const auto& e) { on(e); }, event);
    }

    void on(const pipelineevent::Prerolled&) {
        // Later ones follow seeks and pauses, and need nothing.
        if (phase != Phase::Connecting && phase != Phase::HeldConnecting)
            return;
        if (!stream->sincePreroll.isValid())
            stream->sincePreroll.start();
        if (stream->seekToMs > 0) {
            stream->pipeline->seekTo(std::exchange(stream->seekToMs, 0));
            return; // prerolls again where it resumes
        }
        if (phase == Phase::HeldConnecting) {
            moveTo(Phase::HeldReady);
            return;
        }
        moveTo(Phase::WaitingForLead);
        startWhenLeadIsSafe();
    }

    void on(const pipelineevent::Playing&) {
        if (!stream->hasPlayed) {
            stream->hasPlayed = true;
            watchdog.stop();
        }
        resumeAttempt = 0;
        if (phase == Phase::Starting || phase == Phase::Resuming)
            moveTo(Phase::Playing);
    }

    void on(const pipelineevent::Buffering& e) {
        qCDebug(lcMedia) << "buffering" << e.percent << "played" << stream->hasPlayed;
        // Before the first start the lead check decides. Afterwards only a
        // real underrun, a buffer that was full and ran low, pauses until it
        // has filled again; a server that sends no faster than the bit rate
        // never fills it, and pausing there would only add silence.
        if (e.percent >= 100)
            stream->bufferWasFull = true;
        if (!stream->hasPlayed || !stream->bufferWasFull)
            return;
        const bool low = e.percent < 100;
        switch (phase) {
        case Phase::Playing:
        case Phase::Resuming:
            if (!low)
                return;
            stream->pipeline->pauseOutput();
            moveTo(Phase::Underrun);
            Q_EMIT q->bufferingProgress(e.percent);
            return;
        case Phase::Underrun:
            if (low) {
                Q_EMIT q->bufferingProgress(e.percent);
                return;
            }
            moveTo(Phase::Playing);
            stream->pipeline->resumeOutput();
            return;
        case Phase::Paused:
        case Phase::PausedInUnderrun:
            moveTo(low ? Phase::PausedInUnderrun : Phase::Paused);
            return;
        default:
            return;
        }
    }

    void on(const pipelineevent::Tags& e) {
        if (e.bitrate > 0)
            stream->bitrate = e.bitrate;
        if (!e.title.isEmpty() && e.title != title) {
            title = e.title;
            Q_EMIT q->titleChanged(title);
        }
    }

    void on(const pipelineevent::HttpResponse& e) {
        if (e.status)
            stream->httpStatus = *e.status;
        if (e.acceptsRanges)
            stream->acceptsRanges = true;
    }

    void on(const pipelineevent::EndOfStream&) { endIn(MediaPlayer::State::Finished); }

    void on(const pipelineevent::Error& e) {
        if (stream->fromDisk) {
            // A kept file that cannot be played is fetched again, quietly.
            qCInfo(lcMedia) << "kept file failed, fetching the song:" << e.detail;
            const qint64 atMs = std::max<qint64>(0, stream->pipeline->positionMs());
            keeper.dropKept(url);
            startStream(atMs);
            return;
        }
        StreamErrorFacts facts = e.facts;
        facts.httpStatus = stream->httpStatus;
        facts.bytesReceived = stream->pipeline->bytesReceived();
        facts.hasPlayed = stream->hasPlayed;
        const StreamErrorVerdict verdict = classifyStreamError(facts);
        if (!verdict.resumable || !stream->hasPlayed || !stream->acceptsRanges ||
            resumeAttempt >= kResumeAttempts) {
            fail(verdict.failure, e.detail);
            return;
        }
        if (const qint64 atMs = stream->pipeline->positionMs(); atMs >= 0)
            restartAtMs = atMs;
        ++resumeAttempt;
        qCInfo(lcMedia) << "connection lost at" << restartAtMs << "ms, resuming, attempt"
                        << resumeAttempt << e.detail;
        dropStream();
        moveTo(Phase::Reconnecting);
        Q_EMIT q->reconnecting(resumeAttempt);
        resumeTimer.start(kResumeFirstWaitMs << (resumeAttempt - 1));
    }

    // The output went on while paused (or would resume only after a silence
    // as long as the pause): start afresh where it stood, at once when
    // playing, else on resume.
    void on(const pipelineevent::OutputRanOn&) {
        const qint64 position = stream->pipeline->positionMs();
        qint64 atMs = std::max<qint64>(0, position);
        // Without ranges a start past zero cannot be fetched: start from the
        // top only while little would be heard twice.
        if (!stream->acceptsRanges && atMs > kReplayAtMostMs) {
            qCInfo(lcMedia) << "keeping a paused stream without ranges at" << atMs << "ms";
            return;
        }
        if (!stream->acceptsRanges)
            atMs = 0;
        if (isPausedPlaying()) {
            dropStream();
            restartAtMs = atMs;
            moveTo(Phase::PausedDropped);
        } else {
            startStream(atMs);
        }
    }

    void onWatchdog() {
        if (!stream || stream->hasPlayed)
            return;
        const qint64 bytes = stream->pipeline->bytesReceived();
        fail(bytes > 0 ? Failure::TooSlow : Failure::NotResponding,
             QStringLiteral("no sound after %1 ms, %2 bytes received")
                 .arg(kNoAudioTimeoutMs)
                 .arg(bytes));
    }
};

GstPlaybackEngine::GstPlaybackEngine(SongKeeper& keeper, QObject* parent)
    : PlaybackEngine(parent)
    , d(std::make_unique<Private>(this, keeper)) {
    connect(&d->watchdog, &QTimer::timeout, this, [this] { d->onWatchdog(); });
    connect(&d->leadTimer, &QTimer::timeout, this, [this] { d->startWhenLeadIsSafe(); });
    connect(&d->pauseCheck, &QTimer::timeout, this, [this] {
        d->pauseCheck.setInterval(kPauseCheckMs);
        if (d->isPausedPlaying())
            d->stream->pipeline->checkPausedOutput();
    });
    connect(&d->resumeTimer, &QTimer::timeout, this, [this] {
        if (d->phase == Phase::Reconnecting)
            d->startStream(d->restartAtMs);
    });
}

GstPlaybackEngine::~GstPlaybackEngine() {
    d->dropStream();
}

void GstPlaybackEngine::open(const QUrl& url) {
    d->url = url;
    d->restartAtMs = 0;
    d->resumeAttempt = 0;
    d->resumeTimer.stop();
    if (!d->title.isEmpty()) {
        d->title.clear();
        Q_EMIT titleChanged(d->title);
    }
    d->fill.reset();
    if (url.isEmpty()) {
        stop();
        return;
    }
    d->startStream(0);
    if (d->stream && d->stream->fromDisk)
        d->keeper.playingFromDisk(url);
}

void GstPlaybackEngine::resume() {
    d->resume();
}

void GstPlaybackEngine::pause() {
    d->pause();
}

void GstPlaybackEngine::stop() {
    d->resumeTimer.stop();
    d->endIn(MediaPlayer::State::Stopped);
}

void GstPlaybackEngine::setVolume(double volume) {
    d->volume = std::clamp(volume, 0.0, 1.0);
    if (d->stream)
        d->stream->pipeline->setVolume(d->volume, d->muted);
}

void GstPlaybackEngine::setMuted(bool muted) {
    d->muted = muted;
    if (d->stream)
        d->stream->pipeline->setVolume(d->volume, d->muted);
}

qint64 GstPlaybackEngine::positionMs() const {
    if (!d->stream || !d->stream->sincePreroll.isValid())
        return -1;
    return d->stream->pipeline->positionMs();
}

bool GstPlaybackEngine::playsOffline(const QUrl& url) const {
    return d->keeper.playsOffline(url);
}

double GstPlaybackEngine::pipelineVolume() const {
    return d->stream ? d->stream->pipeline->linearVolume() : -1.0;
}
