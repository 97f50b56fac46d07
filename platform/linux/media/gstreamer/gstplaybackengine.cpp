// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/gstplaybackengine.h"

#include "platform/linux/media/gstreamer/flowwatch.h"
#include "platform/linux/media/gstreamer/pipelinefactory.h"
#include "platform/linux/media/gstreamer/playbackphase.h"
#include "platform/linux/media/gstreamer/recovery.h"
#include "platform/linux/media/gstreamer/songfeed.h"
#include "platform/linux/media/gstreamer/sourcechoice.h"
#include "platform/linux/media/gstreamer/streamerror.h"
#include "platform/linux/media/gstreamer/streampipeline.h"
#include "platform/linux/media/medialog.h"
#include "platform/linux/media/songcache/songfill.h"
#include "platform/linux/media/songcache/songkeeper.h"
#include "platform/linux/network/networkstatus.h"
#include "platform/linux/network/sleepwatch.h"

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
// The output runs dry mid-song: paused until as much audio as the lead
// before the start has come back (flowwatch.h), so the song goes on from
// where the sound stopped.
// A paused sound output's clock stands still. When it keeps running, the
// output was paused as it started and the sound server did not stop it: it
// either plays on, or, resumed, sits silent for as long as the pause lasted.
constexpr int kPauseCheckFirstMs = 400; // the first look after a pause
constexpr int kPauseCheckMs = 300;      // ... then this often

using Phase = PlaybackPhase;

} // namespace

struct GstPlaybackEngine::Private {
    using Failure = PlaybackEngine::Failure;

    // One opened URL: its pipeline and what we learnt about it.
    struct Stream {
        std::unique_ptr<StreamPipeline> pipeline;
        // Sends the song's bytes into the pipeline; goes before the
        // pipeline, ending its request.
        std::unique_ptr<SongFeed> feed;
        QElapsedTimer sincePreroll; // from the first preroll on
        bool hasPlayed = false;     // reached PLAYING once
        int httpStatus = -1;        // of the last answer
        bool acceptsRanges = false;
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
    // What the streams of this song told of it, for the next one.
    struct SongFacts {
        int bitrate = 0;      // bits a second, from the parser's tags
        qint64 tagBytes = 0;  // the ID3v2 tag's length: where the audio starts
        QByteArray validator; // names the version heard (If-Range)
    } song;
    // Some stream of this song reached PLAYING: faults time can mend are
    // retried for as long as the user stays with it.
    bool songHasPlayed = false;
    // Where the next stream starts, in Reconnecting and PausedDropped; after
    // a failure, where Play goes on.
    qint64 restartAtMs = 0;

    QTimer watchdog;
    QTimer leadTimer;
    QTimer resumeTimer;
    // Checks, a moment after a pause, that the output really stopped.
    QTimer pauseCheck;
    // While a song plays: the output running dry, data no longer coming.
    FlowWatch flow{kLeadMs};

    void setState(MediaPlayer::State s) {
        if (state == s)
            return;
        state = s;
        Q_EMIT q->stateChanged(s);
    }

    // Moves the phase by `event`, as kPhaseMoves allows. A move the table
    // lacks is a fault in the engine: it asserts in debug builds, and is
    // logged and ignored in others.
    bool move(PhaseEvent event) {
        const std::optional<Phase> next = nextPhase(phase, event);
        if (!next) {
            qCWarning(lcMedia) << "no phase move from" << int(phase) << "on event" << int(event);
            Q_ASSERT_X(false, "GstPlaybackEngine::move", "a phase move that is not in the table");
            return false;
        }
        enter(*next);
        return true;
    }

    void enter(Phase next) {
        phase = next;
        if (next != Phase::Idle) // Idle shows how the stream ended
            setState(shownState(next));
        // A kept file neither stalls nor runs dry: only a network stream's
        // flow is watched.
        const bool watchFlow =
            stream && !stream->fromDisk &&
            (next == Phase::Playing || next == Phase::Resuming || next == Phase::Starved);
        if (!watchFlow) {
            flow.stop();
            return;
        }
        const FlowWatch::Mode mode = next == Phase::Playing    ? FlowWatch::Mode::Playing
                                     : next == Phase::Resuming ? FlowWatch::Mode::Resuming
                                                               : FlowWatch::Mode::Refilling;
        flow.watch(*stream->pipeline, mode, [this] { return bitrateOrAssumed(); });
    }

    [[nodiscard]] bool isOffline() const { return keeper.isOffline(); }

    // The stream's bit rate, as its parser tells it, until then the usual one.
    [[nodiscard]] int bitrateOrAssumed() const {
        return song.bitrate > 0 ? song.bitrate : kAssumedBitrate;
    }

    // A connection to `to`'s server waits for the next stream from the
    // network (the keeper opens one unless one waits already).
    void keepSpareConnection(const QUrl& to) { keeper.connectAhead(to); }

    // The stream reads from the network.
    [[nodiscard]] bool streamsOverHttp() const { return stream && !stream->fromDisk; }

    // Drops the stream, if any, and shows `end`.
    void endIn(MediaPlayer::State end) {
        dropStream();
        move(PhaseEvent::End);
        setState(end);
    }

    [[nodiscard]] bool isPausedPlaying() const { return phase == Phase::Paused; }

    [[nodiscard]] bool isPausedByUser() const {
        return isPausedPlaying() || phase == Phase::HeldConnecting || phase == Phase::HeldReady;
    }

    // Starts a pipeline for `url`, starting at `atMs` into the song: from
    // its kept file, its start fetched ahead, or the network, by a range
    // request where the server takes them.
    void startStream(qint64 atMs, bool acceptsRanges = true) {
        dropStream();
        resumeTimer.stop();
        const std::optional<QUrl> keptFile = keeper.keptFile(url);
        const SourceChoice source = chooseSource(
            {keptFile.has_value(), keeper.hasStart(url), isOffline(), songHasPlayed, atMs});
        if (source == SourceChoice::WaitForNetwork) {
            restartAtMs = atMs;
            waitForNetwork();
            return;
        }
        if (source == SourceChoice::NeedsNetwork) {
            fail(Failure::NeedsNetwork, QStringLiteral("offline, and the song is not kept"));
            return;
        }
        if (!keptFile && (!fill || fill->isKept()))
            fill = keeper.beginFill(url);
        const PipelineEventHandler handler = [this](const PipelineEvent& event) {
            onEvent(event);
        };
        auto pipeline = pipelines.create(handler);
        if (!pipeline) {
            fail(Failure::Other, QStringLiteral("cannot create playbin"));
            return;
        }
        pipeline->setVolume(volume, muted);
        FeedPlan plan;
        plan.url = url;
        plan.from = atMs > 0 ? byteAt(atMs) : 0;
        plan.validator = song.validator;
        plan.tagBytes = song.tagBytes;
        plan.askRange = acceptsRanges;
        if (source == SourceChoice::KeptFile)
            plan.keptFile = keptFile->toLocalFile();
        else
            plan.fill = fill;
        if (source == SourceChoice::StartAhead) {
            plan.start = keeper.takeStart(url);
            qCInfo(lcMedia) << "playing the start fetched ahead," << plan.start->bytes.size()
                            << "bytes";
        } else if (source == SourceChoice::Network) {
            // The stream fetches the song itself: a start still underway ends.
            static_cast<void>(keeper.takeStart(url));
        }
        auto feed = std::make_unique<SongFeed>(keeper, std::move(plan), handler);
        pipeline->feedFrom(feed->sourceSetUp(), feed->counters());
        pipeline->startsAt(atMs);
        stream.emplace();
        stream->pipeline = std::move(pipeline);
        stream->feed = std::move(feed);
        stream->fromDisk = keptFile.has_value();
        stream->acceptsRanges = stream->fromDisk;
        move(PhaseEvent::Start);
        watchdog.start(kNoAudioTimeoutMs);
        // Preroll first; PLAYING follows once a safe amount has arrived.
        stream->pipeline->preroll();
    }

    // The song's byte at `ms` into it, at its bit rate past its tag.
    [[nodiscard]] qint64 byteAt(qint64 ms) const {
        return song.tagBytes + ms * bitrateOrAssumed() / 8000;
    }

    // The pipeline stops in the background; nothing it still reports arrives.
    void dropStream() {
        watchdog.stop();
        leadTimer.stop();
        pauseCheck.stop();
        flow.stop();
        stream.reset();
    }

    // Where the song stands: what was heard, never past the audio that came.
    [[nodiscard]] qint64 standingAtMs() const {
        if (!stream || !stream->hasPlayed)
            return restartAtMs;
        qint64 atMs = stream->pipeline->positionMs();
        if (atMs < 0)
            return restartAtMs;
        if (const qint64 until = stream->pipeline->receivedUntilMs(); until >= 0)
            atMs = std::min(atMs, until);
        return std::max<qint64>(0, atMs);
    }

    // Whether the next stream of this song can start past its first byte
    // with a range request; a stream not yet answered keeps the last word.
    bool rangesKnown = true;
    // Before a stream goes: what it told of the song, for the next one.
    void learnFromStream() {
        if (!stream)
            return;
        if (stream->httpStatus >= 100)
            rangesKnown = stream->acceptsRanges;
        if (const qint64 tag = stream->pipeline->tagBytes(); tag > 0)
            song.tagBytes = tag;
    }

    // A setback to the stream: the recovery policy says whether the song
    // fails with `failure`, or goes on where it stood after the back-off,
    // once the network is back, or on Play.
    void recover(SetbackFacts facts, Failure failure, const QString& why) {
        facts.songUnderWay = songHasPlayed;
        facts.pausedByUser = isPausedByUser();
        facts.offline = isOffline();
        facts.attempt = resumeAttempt + 1;
        const Recovery next = recoveryFor(facts);
        if (next.action == Recovery::Action::Fail) {
            fail(failure, why);
            return;
        }
        restartAtMs = standingAtMs();
        learnFromStream();
        dropStream();
        if (next.action == Recovery::Action::HoldUntilResumed) {
            qCInfo(lcMedia) << "paused stream lost at" << restartAtMs << "ms:" << why;
            move(PhaseEvent::Hold);
            return;
        }
        ++resumeAttempt;
        qCInfo(lcMedia) << "reconnecting at" << restartAtMs << "ms, attempt" << resumeAttempt
                        << why;
        if (next.action == Recovery::Action::WaitForNetwork) {
            waitForNetwork();
            return;
        }
        move(PhaseEvent::Retry);
        Q_EMIT q->reconnecting(resumeAttempt);
        resumeTimer.start(next.waitMs);
    }

    void waitForNetwork() {
        resumeTimer.stop();
        move(PhaseEvent::WaitForNetwork);
        Q_EMIT q->waitingForNetwork();
    }

    // The next try of a song that broke off.
    void retryNow() {
        if (isOffline()) {
            waitForNetwork();
            return;
        }
        Q_EMIT q->reconnecting(std::max(1, resumeAttempt));
        startStream(restartAtMs, rangesKnown);
    }

    void onOfflineChanged(bool offline) {
        if (offline && phase == Phase::Reconnecting)
            waitForNetwork();
        else if (!offline && (phase == Phase::WaitingForNetwork || phase == Phase::Reconnecting))
            retryNow(); // at once: the network is back
    }

    void onAboutToSleep() {
        switch (phase) {
        case Phase::Idle:
        case Phase::PausedDropped:
        case Phase::Asleep:
            return;
        case Phase::HeldConnecting:
        case Phase::HeldReady:
        case Phase::Paused:
            // Paused stays paused; its connection will not survive the sleep.
            restartAtMs = standingAtMs();
            learnFromStream();
            dropStream();
            move(PhaseEvent::Hold);
            return;
        default:
            if (stream) {
                restartAtMs = standingAtMs();
                learnFromStream();
            }
            dropStream();
            resumeTimer.stop();
            move(PhaseEvent::Sleep);
            return;
        }
    }

    void onWokeUp() {
        if (phase == Phase::Asleep)
            retryNow();
    }

    // The output played all it had and nothing waits: it pauses, so that
    // its clock stops with the sound, until audio has come back.
    void onRanDry(const OutputFlow& dry) {
        qCInfo(lcMedia) << "the output ran dry at" << dry.positionMs << "ms, audio until"
                        << dry.receivedUntilMs << "," << dry.waitingBytes << "bytes waiting";
        stream->pipeline->pauseOutput();
        move(PhaseEvent::RanDry);
    }

    void fail(Failure failure, const QString& detail) {
        qCInfo(lcMedia) << "stream failed:" << failure << detail << url;
        // Play goes on from here where the song had played.
        restartAtMs = songHasPlayed ? standingAtMs() : 0;
        learnFromStream();
        dropStream();
        resumeTimer.stop();
        move(PhaseEvent::End);
        Q_EMIT q->failed(failure, detail);
        setState(MediaPlayer::State::Failed);
    }

    // Goes to PLAYING once enough has arrived to ride out a server that sends
    // no faster than the bit rate; on a fast server that is at once.
    void startWhenLeadIsSafe() {
        if (phase != Phase::WaitingForLead)
            return;
        if (stream->pipeline->audioBytesReceived() * 8 * 1000 >=
                qint64(bitrateOrAssumed()) * kLeadMs ||
            stream->sincePreroll.elapsed() >= kLeadMaxWaitMs) {
            leadTimer.stop();
            move(PhaseEvent::LeadReady);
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
            move(PhaseEvent::Pause);
            return;
        case Phase::Starting: // PLAYING may not be reached yet: pause after it
        case Phase::Playing:
        case Phase::Resuming:
        case Phase::Starved:
            stream->pipeline->pauseOutput();
            pauseCheck.start(kPauseCheckFirstMs);
            move(PhaseEvent::Pause);
            return;
        case Phase::Reconnecting:
        case Phase::WaitingForNetwork:
        case Phase::Asleep:
            // No more tries: Play goes on where it stood.
            resumeTimer.stop();
            move(PhaseEvent::Pause);
            return;
        default:
            return; // no stream, or paused already
        }
    }

    void resume() {
        pauseCheck.stop();
        switch (phase) {
        case Phase::HeldConnecting:
            move(PhaseEvent::Resume);
            watchdog.start(kNoAudioTimeoutMs);
            return;
        case Phase::HeldReady:
            move(PhaseEvent::Resume);
            watchdog.start(kNoAudioTimeoutMs);
            startWhenLeadIsSafe();
            return;
        case Phase::Paused:
            move(PhaseEvent::Resume);
            stream->pipeline->resumeOutput();
            return;
        case Phase::PausedDropped:
            startStream(restartAtMs, rangesKnown);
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
        move(PhaseEvent::Prerolled);
        if (phase == Phase::HeldReady)
            return;
        startWhenLeadIsSafe();
    }

    void on(const pipelineevent::Playing&) {
        if (!stream->hasPlayed) {
            stream->hasPlayed = true;
            songHasPlayed = true;
            watchdog.stop();
        }
        resumeAttempt = 0;
        if (phase == Phase::Starting || phase == Phase::Resuming || phase == Phase::Starved)
            move(PhaseEvent::ReachedPlaying);
    }

    void on(const pipelineevent::Tags& e) {
        if (e.bitrate > 0)
            song.bitrate = e.bitrate;
        if (!e.title.isEmpty() && e.title != title) {
            title = e.title;
            Q_EMIT q->titleChanged(title);
        }
    }

    void on(const pipelineevent::HttpResponse& e) {
        if (e.status)
            stream->httpStatus = *e.status;
        if (e.status && (*e.status == 200 || *e.status == 206))
            song.validator = e.validator;
        if (e.acceptsRanges)
            stream->acceptsRanges = true;
        if (e.completeLength && fill)
            fill->endsAt(*e.completeLength);
    }

    void on(const pipelineevent::EndOfStream&) { endIn(MediaPlayer::State::Finished); }

    void on(const pipelineevent::Error& e) {
        if (stream->fromDisk) {
            // A kept file that cannot be played is fetched again, quietly.
            qCInfo(lcMedia) << "kept file failed, fetching the song:" << e.detail;
            const qint64 atMs = std::max<qint64>(0, stream->pipeline->positionMs());
            keeper.dropKept(url);
            if (isPausedByUser()) { // a paused song stays paused: fetched on Play
                dropStream();
                restartAtMs = atMs;
                move(PhaseEvent::Hold);
                return;
            }
            startStream(atMs);
            return;
        }
        StreamErrorFacts facts = e.facts;
        facts.httpStatus = stream->httpStatus;
        facts.bytesReceived = stream->pipeline->bytesReceived();
        facts.hasPlayed = stream->hasPlayed;
        const StreamErrorVerdict verdict = classifyStreamError(facts);
        // Only a song under way keeps trying, one that has played or whose
        // server has sent some of it: a first connection that fails says so
        // at once.
        const bool answered = stream->httpStatus >= 200 && stream->httpStatus < 300;
        if (answered && stream->pipeline->audioBytesReceived() > 0)
            songHasPlayed = true;
        // The song was whole (a resume at its end was refused): it plays on
        // from the file it is now kept in.
        if (verdict.songEnded && keeper.keptFile(url)) {
            const qint64 atMs = standingAtMs();
            qCInfo(lcMedia) << "the song ended at a refused range; playing on from its file at"
                            << atMs << "ms";
            startStream(atMs);
            return;
        }
        const bool retrying = verdict.transient && songHasPlayed;
        recover({Setback::Fault, verdict.transient}, verdict.failure, e.detail);
        if (retrying && verdict.rangesRefused)
            rangesKnown = false;
    }

    // The output went on while paused (or would resume only after a silence
    // as long as the pause): start afresh where it stood, at once when
    // playing, else on resume.
    void on(const pipelineevent::OutputRanOn&) {
        const qint64 atMs = std::max<qint64>(0, stream->pipeline->positionMs());
        learnFromStream();
        if (isPausedPlaying()) {
            dropStream();
            restartAtMs = atMs;
            move(PhaseEvent::Hold);
        } else {
            startStream(atMs, rangesKnown);
        }
    }

    void onWatchdog() {
        if (!stream || stream->hasPlayed)
            return;
        const qint64 bytes = stream->pipeline->bytesReceived();
        recover({Setback::NoSound}, bytes > 0 ? Failure::TooSlow : Failure::NotResponding,
                QStringLiteral("no sound after %1 ms, %2 bytes received")
                    .arg(kNoAudioTimeoutMs)
                    .arg(bytes));
    }
};

GstPlaybackEngine::GstPlaybackEngine(SongKeeper& keeper, SleepWatch* sleep, QObject* parent)
    : PlaybackEngine(parent)
    , d(std::make_unique<Private>(this, keeper)) {
    connect(&keeper.network(), &NetworkStatus::offlineChanged, this,
            [this](bool offline) { d->onOfflineChanged(offline); });
    if (sleep) {
        connect(sleep, &SleepWatch::aboutToSleep, this, [this] { d->onAboutToSleep(); });
        connect(sleep, &SleepWatch::wokeUp, this, [this] { d->onWokeUp(); });
    }
    connect(&d->flow, &FlowWatch::ranDry, this,
            [this](const OutputFlow& dry) { d->onRanDry(dry); });
    connect(&d->flow, &FlowWatch::refilled, this, [this] { d->stream->pipeline->resumeOutput(); });
    connect(&d->flow, &FlowWatch::refillProgress, this, &PlaybackEngine::bufferingProgress);
    connect(&d->flow, &FlowWatch::dataStopped, this,
            [this] { Q_EMIT reconnecting(std::max(1, d->resumeAttempt)); });
    connect(&d->flow, &FlowWatch::noData, this, [this](qint64 ms) {
        d->recover({Setback::NoData}, Failure::ConnectionLost,
                   QStringLiteral("no data for %1 ms").arg(ms));
    });
    connect(&d->watchdog, &QTimer::timeout, this, [this] { d->onWatchdog(); });
    connect(&d->leadTimer, &QTimer::timeout, this, [this] { d->startWhenLeadIsSafe(); });
    connect(&d->pauseCheck, &QTimer::timeout, this, [this] {
        d->pauseCheck.setInterval(kPauseCheckMs);
        if (d->isPausedPlaying())
            d->stream->pipeline->checkPausedOutput();
    });
    connect(&d->resumeTimer, &QTimer::timeout, this, [this] {
        if (d->phase == Phase::Reconnecting)
            d->retryNow();
    });
}

void GstPlaybackEngine::prepare(const QUrl& url) {
    d->keeper.prepare(url);
    if (!url.isEmpty() && !d->keeper.playsOffline(url)) // a kept song needs no connection
        d->keepSpareConnection(url);
}

GstPlaybackEngine::~GstPlaybackEngine() {
    d->dropStream();
}

void GstPlaybackEngine::open(const QUrl& url) {
    d->url = url;
    d->restartAtMs = 0;
    d->resumeAttempt = 0;
    d->songHasPlayed = false;
    d->rangesKnown = true;
    d->song = {};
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

void GstPlaybackEngine::reopen() {
    if (d->url.isEmpty())
        return;
    if (d->state != MediaPlayer::State::Failed) {
        open(d->url);
        return;
    }
    d->resumeAttempt = 0;
    qCInfo(lcMedia) << "playing again from" << d->restartAtMs << "ms";
    d->startStream(d->restartAtMs, d->rangesKnown);
}

void GstPlaybackEngine::resume() {
    d->resume();
}

void GstPlaybackEngine::pause() {
    d->pause();
}

void GstPlaybackEngine::stop() {
    d->resumeTimer.stop();
    d->songHasPlayed = false;
    d->restartAtMs = 0;
    const bool cutOff = d->streamsOverHttp();
    d->endIn(MediaPlayer::State::Stopped);
    if (cutOff) // its connection closes with it
        d->keepSpareConnection(d->url);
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
