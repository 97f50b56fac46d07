// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/gstplaybackengine.h"

#include "platform/linux/media/gstreamer/aheadsource.h"
#include "platform/linux/media/gstreamer/outputflow.h"
#include "platform/linux/media/gstreamer/pipelinefactory.h"
#include "platform/linux/media/gstreamer/playbackphase.h"
#include "platform/linux/media/gstreamer/recovery.h"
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
// The output runs dry mid-song: paused until this much audio has come (as
// the lead before the start), so the song goes on from where the sound stopped.
constexpr int kFlowCheckMs = 100;            // looking this often (when dry: outputflow.h)
constexpr int kNoDataSaysReconnectMs = 1000; // no byte for this long: "Reconnecting…"
constexpr int kNoDataReconnectMs = 4000;     // ... and this long: a fresh connection
// A paused sound output's clock stands still. When it keeps running, the
// output was paused as it started and the sound server did not stop it: it
// either plays on, or, resumed, sits silent for as long as the pause lasted.
constexpr int kPauseCheckFirstMs = 400; // the first look after a pause
constexpr int kPauseCheckMs = 300;      // ... then this often
// A connection left idle this long may have been closed by either end (the
// HTTP session closes its own after a minute).
constexpr qint64 kSpareFreshMs = 45000;

using Phase = PlaybackPhase;

} // namespace

struct GstPlaybackEngine::Private {
    using Failure = PlaybackEngine::Failure;

    // One opened URL: its pipeline and what we learnt about it.
    struct Stream {
        std::unique_ptr<StreamPipeline> pipeline;
        // Feeds the pipeline when the song's start was fetched ahead; goes
        // before the pipeline, ending its request.
        std::unique_ptr<AheadSource> ahead;
        qint64 seekToMs = 0;        // where to start once prerolled; 0 once asked for
        QElapsedTimer sincePreroll; // from the first preroll on
        bool hasPlayed = false;     // reached PLAYING once
        bool bufferWasFull = false; // the buffer has been full since the start
        int bufferPercent = 0;      // how full the download buffer was last
        int httpStatus = -1;        // of the last answer; libsoup codes < 100
        bool acceptsRanges = false;
        int bitrate = 0;       // bits a second, from the parser's tags
        bool fromDisk = false; // plays the kept file
        bool refilled = false; // Starved: enough came, PLAYING asked for
    };

    Private(GstPlaybackEngine* engine, SongKeeper& songKeeper)
        : q(engine)
        , keeper(songKeeper)
        , pipelines(engine) {
        watchdog.setSingleShot(true);
        leadTimer.setInterval(kLeadCheckMs);
        resumeTimer.setSingleShot(true);
        pauseCheck.setInterval(kPauseCheckMs);
        flowCheck.setInterval(kFlowCheckMs);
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
    // Some stream of this song reached PLAYING: faults time can mend are
    // retried for as long as the user stays with it.
    bool songHasPlayed = false;
    // Where the next stream starts, in Reconnecting and PausedDropped; after
    // a failure, where Play goes on.
    qint64 restartAtMs = 0;
    // While the output is dry or refilling: the bytes seen last, since when,
    // and the bytes there were when it ran dry.
    qint64 flowBytes = 0;
    QElapsedTimer sinceData;
    qint64 starvedAtBytes = 0;
    bool saidReconnecting = false;
    int shownPercent = -1; // while refilling: only ever rises

    // Since a connection to the server was left open for the next stream
    // from the network; invalid while there is none.
    QElapsedTimer spareSince;

    QTimer watchdog;
    QTimer leadTimer;
    QTimer resumeTimer;
    // Checks, a moment after a pause, that the output really stopped.
    QTimer pauseCheck;
    // While a song plays: the output running dry, data no longer coming.
    QTimer flowCheck;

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
        const bool watchFlow = stream && !stream->fromDisk &&
                               (next == Phase::Playing || next == Phase::Resuming ||
                                next == Phase::Underrun || next == Phase::Starved);
        if (!watchFlow) {
            flowCheck.stop();
        } else if (!flowCheck.isActive()) {
            flowBytes = stream->pipeline->bytesReceived();
            sinceData.start();
            flowCheck.start();
        }
    }

    [[nodiscard]] bool isOffline() const { return keeper.isOffline(); }

    // The stream's bit rate, as its parser tells it, until then the usual one.
    [[nodiscard]] int bitrateOrAssumed() const {
        return stream && stream->bitrate > 0 ? stream->bitrate : kAssumedBitrate;
    }

    // Sees that a connection to `song`'s server waits for the next stream
    // from the network, so that it costs one round trip, not two or three:
    // one opened in the background (a HEAD request for the songs' folder,
    // no song), unless one was left open lately.
    void keepSpareConnection(const QUrl& song) {
        if (spareSince.isValid() && spareSince.elapsed() < kSpareFreshMs)
            return;
        if (isOffline() ||
            (song.scheme() != QLatin1String("http") && song.scheme() != QLatin1String("https")))
            return;
        spareSince.start();
        pipelines.warmUp(song.resolved(QUrl(QStringLiteral("."))));
    }

    // The stream reads from the network through the HTTP source.
    [[nodiscard]] bool streamsOverHttp() const {
        return stream && !stream->fromDisk && !stream->ahead;
    }

    // Drops the stream, if any, and shows `end`.
    void endIn(MediaPlayer::State end) {
        // A song fetched to its end leaves its connection open for the next.
        const bool leftOpen = end == MediaPlayer::State::Finished && streamsOverHttp();
        dropStream();
        move(PhaseEvent::End);
        setState(end);
        if (leftOpen)
            spareSince.start();
    }

    [[nodiscard]] bool isPausedPlaying() const {
        return phase == Phase::Paused || phase == Phase::PausedInUnderrun;
    }

    [[nodiscard]] bool isPausedByUser() const {
        return isPausedPlaying() || phase == Phase::HeldConnecting || phase == Phase::HeldReady;
    }

    // Starts a pipeline for `url`, starting at `atMs` into the song: by a
    // range request where the server takes them, else from its first byte,
    // skipping to `atMs`.
    void startStream(qint64 atMs, bool acceptsRanges = true) {
        dropStream();
        resumeTimer.stop();
        // A kept song plays from its file; another needs the network. A song
        // that has played waits for it; one not yet started cannot.
        const std::optional<QUrl> keptFile = keeper.keptFile(url);
        if (!keptFile && isOffline()) {
            if (songHasPlayed) {
                restartAtMs = atMs;
                waitForNetwork();
                return;
            }
            fail(Failure::NeedsNetwork, QStringLiteral("offline, and the song is not kept"));
            return;
        }
        if (!keptFile && (!fill || fill->isKept()))
            fill = keeper.beginFill(url);
        // A song whose start was fetched ahead plays it from memory while the
        // rest comes; a reconnect, which starts further in, fetches as usual.
        std::optional<SongStart> start;
        if (!keptFile && atMs == 0)
            start = keeper.takeStart(url);
        const QUrl source = start ? QUrl(QStringLiteral("appsrc://")) : keptFile.value_or(url);
        auto pipeline =
            pipelines.create(source, [this](const PipelineEvent& event) { onEvent(event); });
        if (!pipeline) {
            fail(Failure::Other, QStringLiteral("cannot create playbin"));
            return;
        }
        pipeline->setVolume(volume, muted);
        if (!keptFile)
            pipeline->keepInto(fill);
        std::unique_ptr<AheadSource> ahead;
        if (start) {
            qCInfo(lcMedia) << "playing the start fetched ahead," << start->bytes.size() << "bytes";
            ahead = std::make_unique<AheadSource>(keeper, std::move(*start), fill);
            pipeline->setUpSourceWith(ahead->sourceSetUp());
        }
        if (!keptFile && !start)
            spareSince.invalidate(); // this stream takes it
        stream.emplace();
        stream->pipeline = std::move(pipeline);
        stream->ahead = std::move(ahead);
        stream->fromDisk = keptFile.has_value();
        stream->acceptsRanges = stream->fromDisk;
        if (acceptsRanges || stream->fromDisk)
            stream->seekToMs = atMs;
        else if (atMs > 0)
            stream->pipeline->skipTo(atMs);
        move(PhaseEvent::Start);
        watchdog.start(kNoAudioTimeoutMs);
        // Preroll first; PLAYING follows once a safe amount has arrived.
        stream->pipeline->preroll();
    }

    // The pipeline stops in the background; nothing it still reports arrives.
    void dropStream() {
        watchdog.stop();
        leadTimer.stop();
        pauseCheck.stop();
        flowCheck.stop();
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
    void learnRanges() {
        if (stream && stream->httpStatus >= 100)
            rangesKnown = stream->acceptsRanges;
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
        learnRanges();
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
        case Phase::PausedInUnderrun:
            // Paused stays paused; its connection will not survive the sleep.
            restartAtMs = stream->seekToMs > 0 ? stream->seekToMs : standingAtMs();
            learnRanges();
            dropStream();
            move(PhaseEvent::Hold);
            return;
        default:
            if (stream) {
                restartAtMs = stream->seekToMs > 0 ? stream->seekToMs : standingAtMs();
                learnRanges();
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

    // Every kFlowCheckMs while a song plays or refills: an output that ran
    // dry pauses (the clock stops with the sound), and a connection that
    // brings nothing for long is replaced.
    void checkFlow() {
        StreamPipeline& pipeline = *stream->pipeline;
        // What has arrived only grows; a look taken while bytes move from
        // the appsrc's queue on may see one read fewer.
        const qint64 bytes = pipeline.bytesReceived();
        if (bytes > flowBytes || pipeline.sourceFinished()) {
            flowBytes = bytes;
            sinceData.start();
            saidReconnecting = false;
        }
        switch (phase) {
        case Phase::Playing: {
            const OutputFlow flow{pipeline.positionMs(), pipeline.receivedUntilMs(),
                                  pipeline.bytesWaiting(), bitrateOrAssumed(),
                                  pipeline.sourceFinished()};
            if (!outputRanDry(flow))
                return;
            qCInfo(lcMedia) << "the output ran dry at" << flow.positionMs << "ms, audio until"
                            << flow.receivedUntilMs << "," << flow.waitingBytes << "bytes waiting";
            pipeline.pauseOutput();
            stream->refilled = false;
            starvedAtBytes = pipeline.audioBytesReceived();
            shownPercent = -1;
            move(PhaseEvent::RanDry);
            showRefill(0);
            return;
        }
        case Phase::Starved: {
            const qint64 leadBytes = qint64(bitrateOrAssumed()) * kLeadMs / 8000;
            const qint64 come = pipeline.audioBytesReceived() - starvedAtBytes;
            if (stream->refilled)
                return; // Playing follows
            if (come >= leadBytes || pipeline.sourceFinished() || stream->bufferPercent >= 100) {
                stream->refilled = true;
                pipeline.resumeOutput();
                return;
            }
            showRefill(int(come * 100 / std::max<qint64>(1, leadBytes)));
            break;
        }
        default:
            break;
        }
        // Underrun or Starved: is anything coming at all?
        if (sinceData.elapsed() >= kNoDataReconnectMs) {
            recover({Setback::NoData}, Failure::ConnectionLost,
                    QStringLiteral("no data for %1 ms").arg(sinceData.elapsed()));
        } else if (sinceData.elapsed() >= kNoDataSaysReconnectMs && !saidReconnecting) {
            saidReconnecting = true;
            Q_EMIT q->reconnecting(std::max(1, resumeAttempt));
        }
    }

    // "Buffering n %" while the output refills: n only rises, and says
    // nothing once no data comes.
    void showRefill(int percent) {
        percent = std::clamp(percent, 0, 99);
        if (percent <= shownPercent || saidReconnecting)
            return;
        shownPercent = percent;
        Q_EMIT q->bufferingProgress(percent);
    }

    void fail(Failure failure, const QString& detail) {
        qCInfo(lcMedia) << "stream failed:" << failure << detail << url;
        // Play goes on from here where the song had played.
        restartAtMs = songHasPlayed ? standingAtMs() : 0;
        learnRanges();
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
        case Phase::Underrun:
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
        case Phase::PausedInUnderrun:
            move(PhaseEvent::Resume);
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
        if (stream->seekToMs > 0 && stream->fromDisk) {
            stream->pipeline->seekTo(std::exchange(stream->seekToMs, 0));
            return; // prerolls again where it resumes
        }
        if (stream->seekToMs > 0) {
            // A time seek would have the parser fetch from the last frame it
            // knows, the top of the song, and decode its way there at the
            // server's pace: the source fetches from the byte at the bit rate.
            const qint64 byte = stream->pipeline->bytesReceived() -
                                stream->pipeline->audioBytesReceived() +
                                std::exchange(stream->seekToMs, 0) * bitrateOrAssumed() / 8000;
            stream->pipeline->seekSourceTo(byte);
            return; // prerolls again where it resumes
        }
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

    void on(const pipelineevent::Buffering& e) {
        qCDebug(lcMedia) << "buffering" << e.percent << "played" << stream->hasPlayed;
        // Before the first start the lead check decides. Afterwards only a
        // real underrun, a buffer that was full and ran low, pauses until it
        // has filled again; a server that sends no faster than the bit rate
        // never fills it, and pausing there would only add silence.
        stream->bufferPercent = e.percent;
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
            shownPercent = -1;
            move(PhaseEvent::BufferLow);
            showRefill(e.percent);
            return;
        case Phase::Underrun:
            if (low) {
                showRefill(e.percent);
                return;
            }
            move(PhaseEvent::BufferFull);
            stream->pipeline->resumeOutput();
            return;
        case Phase::Paused:
        case Phase::PausedInUnderrun:
            if (low != (phase == Phase::PausedInUnderrun))
                move(low ? PhaseEvent::BufferLow : PhaseEvent::BufferFull);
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
        learnRanges();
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
    connect(&keeper, &SongKeeper::warmingUp, this,
            [this](const QUrl& url) { d->keepSpareConnection(url); });
    connect(&keeper.network(), &NetworkStatus::offlineChanged, this,
            [this](bool offline) { d->onOfflineChanged(offline); });
    if (sleep) {
        connect(sleep, &SleepWatch::aboutToSleep, this, [this] { d->onAboutToSleep(); });
        connect(sleep, &SleepWatch::wokeUp, this, [this] { d->onWokeUp(); });
    }
    connect(&d->flowCheck, &QTimer::timeout, this, [this] { d->checkFlow(); });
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
