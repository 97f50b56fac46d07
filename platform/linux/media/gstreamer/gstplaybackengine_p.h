// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The engine's state and the jobs it is made of, shared by its three files:
// gstplaybackengine.cpp (the calls it takes and the moves of its phase),
// enginestream.cpp (a stream's life: where it starts, what its pipeline
// reports) and enginerecovery.cpp (what follows a setback).
#pragma once

#include "platform/linux/media/gstreamer/gstplaybackengine.h"

#include "platform/linux/media/gstreamer/flowwatch.h"
#include "platform/linux/media/gstreamer/originprobe.h"
#include "platform/linux/media/gstreamer/pipelinefactory.h"
#include "platform/linux/media/gstreamer/playbackphase.h"
#include "platform/linux/media/gstreamer/recovery.h"
#include "platform/linux/media/gstreamer/songfeed.h"
#include "platform/linux/media/gstreamer/songfiller.h"
#include "platform/linux/media/gstreamer/sourcechoice.h"
#include "platform/linux/media/gstreamer/startlead.h"
#include "platform/linux/media/gstreamer/streamerror.h"
#include "platform/linux/media/gstreamer/streampipeline.h"
#include "platform/linux/media/medialog.h"
#include "platform/linux/media/songcache/songfill.h"
#include "platform/linux/media/songcache/songkeeper.h"
#include "platform/linux/network/networkstatus.h"
#include "platform/linux/network/serverprobe.h"
#include "platform/linux/network/sleepwatch.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace {

// How the engine treats a stream; fixed values tuned on loopback and on a
// server that sends no faster than the song's bit rate.
constexpr int kNoAudioTimeoutMs = 10000; // no sound by then: give up
constexpr qint64 kLeadMs = 150;          // audio back before a dry output plays on
// The audio received before playing covers the gaps in arrival seen
// (startlead.h); counted at this rate until the song's is known,
constexpr int kAssumedBitrate = 128000;
constexpr int kLeadMaxWaitMs = 4000; // ... never waiting longer than this once prerolled,
constexpr int kLeadCheckMs = 20;     // ... and looking at what arrives this often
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
        // Until the output starts: when bytes arrived over the connection,
        // from the request on (startlead.h), and the bytes at the last look.
        QElapsedTimer sinceRequest;
        std::vector<qint64> arrivalsMs;
        qint64 bytesSeen = 0;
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
    // Keeps the song fetched from the network, across reconnects, and fills
    // it (the filler outlives a stream, so a stream's end leaves the hole
    // it knows of filled).
    std::shared_ptr<SongFill> fill;
    std::unique_ptr<SongFiller> filler;
    std::optional<Stream> stream;
    Phase phase = Phase::Idle;
    // The state the player was last told of this song; none yet of a song
    // just opened, whose first state is told even where it is the last
    // song's (that one's Connecting was shown as "Reconnecting…").
    std::optional<MediaPlayer::State> state = MediaPlayer::State::Stopped;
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
    // While the song's server is away: watches for its return, with
    // connections to it, or through the proxy in front of it with one-byte
    // ranges of the song.
    ServerProbe probe;
    OriginProbe originProbe{keeper};
    // Since the song was last heard (or asked for), while it is not.
    QElapsedTimer away;
    // Checks, a moment after a pause, that the output really stopped.
    QTimer pauseCheck;
    // While a song plays: the output running dry, data no longer coming.
    FlowWatch flow{kLeadMs};

    // gstplaybackengine.cpp: the state shown and the phase's moves.
    void setState(MediaPlayer::State s);
    // Moves the phase by `event`, as kPhaseMoves allows. A move the table
    // lacks is a fault in the engine: it asserts in debug builds, and is
    // logged and ignored in others.
    bool move(PhaseEvent event);

    void enter(Phase next);

    [[nodiscard]] bool isOffline() const { return keeper.isOffline(); }

    // The stream's bit rate, as its parser tells it, until then the usual one.
    [[nodiscard]] int bitrateOrAssumed() const;

    // A connection to `to`'s server waits for the next stream from the
    // network (the keeper opens one unless one waits already).
    void keepSpareConnection(const QUrl& to) { keeper.connectAhead(to); }

    // The stream reads from the network.
    [[nodiscard]] bool streamsOverHttp() const { return stream && !stream->fromDisk; }

    // Drops the stream, if any, and shows `end`.
    void endIn(MediaPlayer::State end);

    [[nodiscard]] bool isPausedPlaying() const { return phase == Phase::Paused; }

    [[nodiscard]] bool isPausedByUser() const;

    // Starts a pipeline for `url`, starting at `atMs` into the song: from
    // its kept file, its start fetched ahead, or the network, by a range
    // request where the server takes them.
    void startStream(qint64 atMs, bool acceptsRanges = true);

    // The song's byte at `ms` into it, at its bit rate past its tag.
    [[nodiscard]] qint64 byteAt(qint64 ms) const;

    // The pipeline stops in the background; nothing it still reports arrives.
    void dropStream();

    // Where the song stands: what was heard, never past the audio that came.
    [[nodiscard]] qint64 standingAtMs() const;

    // Whether the next stream of this song can start past its first byte
    // with a range request; a stream not yet answered keeps the last word.
    bool rangesKnown = true;
    // Before a stream goes: what it told of the song, for the next one.
    void learnFromStream();

    // A setback to the stream: the recovery policy says whether the song
    // fails with `failure`, or goes on where it stood after the back-off,
    // once the network is back, or on Play.
    void recover(SetbackFacts facts, Failure failure, const QString& why);

    void waitForNetwork();
    // Watches for the away server's return, at the pace the recovery
    // policy sets (slower for a name with no address).
    void watchForReturn(const SetbackFacts& facts);
    // No next try is waited for: by the back-off, nor by the probe.
    void stopTrying();
    // Says that the song is being tried again: reconnecting, or for a song
    // not yet heard, that its server cannot be reached.
    void sayTrying();

    // The next try of a song that broke off.
    void retryNow();

    // The network went or came back; the system goes to sleep or woke up.
    void onOfflineChanged(bool offline);
    void onAboutToSleep();
    void onWokeUp();

    // The output played all it had and nothing waits: it pauses, so that
    // its clock stops with the sound, until audio has come back.
    void onRanDry(const OutputFlow& dry);

    // Ends the stream with `failure`; Play goes on where the song stood.
    void fail(Failure failure, const QString& detail);

    // Goes to PLAYING once the audio held covers the gaps in arrival seen on
    // this connection (startlead.h); on a fast server that is at once.
    void startWhenLeadIsSafe();
    // Notes when bytes arrive, from the request until the output starts.
    void lookAtArrivals();

    // The user's Pause and Play.
    void pause();
    void resume();

    // Each event from the current pipeline, on the GUI thread.
    void onEvent(const PipelineEvent& event);
    void on(const pipelineevent::Prerolled&);
    void on(const pipelineevent::Playing&);
    void on(const pipelineevent::Tags& e);
    void on(const pipelineevent::HttpResponse& e);
    void on(const pipelineevent::EndOfStream&);
    void on(const pipelineevent::Error& e);

    // The output went on while paused (or would resume only after a silence
    // as long as the pause): start afresh where it stood, at once when
    // playing, else on resume.
    void on(const pipelineevent::OutputRanOn&);

    // No sound from a stream that has not played yet.
    void onWatchdog();
};
