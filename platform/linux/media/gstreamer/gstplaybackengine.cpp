// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/gstplaybackengine_p.h"

// Drives playback as a set of phases: events go through move(), which asks nextPhase for the next
// one, and enter() derives from it the state shown outside and whether the flow is watched. The
// constructor ties the network, sleep, flow, timers and probes to their handlers, and the public
// methods mostly pass on to Private. restartAtMs and rangesKnown carry a song from one stream to
// the next: open() sets them afresh, while resume() from PausedDropped and reopen() after a
// failure build on them.
void GstPlaybackEngine::Private::setState(MediaPlayer::State s) {
    if (state == s)
        return;
    state = s;
    Q_EMIT q->stateChanged(s);
}

// An event the table does not know for this phase leaves the phase as it was: it is logged, stops
// a build with assertions on, and returns false.
bool GstPlaybackEngine::Private::move(PhaseEvent event) {
    const std::optional<Phase> next = nextPhase(phase, event);
    if (!next) {
        qCWarning(lcMedia) << "no phase move from" << int(phase) << "on event" << int(event);
        Q_ASSERT_X(false, "GstPlaybackEngine::move", "a phase move that is not in the table");
        return false;
    }
    enter(*next);
    return true;
}

void GstPlaybackEngine::Private::enter(Phase next) {
    phase = next;
    if (next != Phase::Idle) // Idle shows how the stream ended
        setState(shownState(next));
    // A kept file neither stalls nor runs dry: only a network stream's
    // flow is watched.
    const bool watchFlow =
        stream && !stream->fromDisk &&
        (next == Phase::Playing || next == Phase::Resuming || next == Phase::Starved);
    // Every other phase ends the watch, so time spent paused is not counted as silence: the next
    // watch() starts its clocks anew.
    if (!watchFlow) {
        flow.stop();
        return;
    }
    const FlowWatch::Mode mode = next == Phase::Playing    ? FlowWatch::Mode::Playing
                                 : next == Phase::Resuming ? FlowWatch::Mode::Resuming
                                                           : FlowWatch::Mode::Refilling;
    flow.watch(*stream->pipeline, mode, [this] { return bitrateOrAssumed(); });
}

int GstPlaybackEngine::Private::bitrateOrAssumed() const {
    return song.bitrate > 0 ? song.bitrate : kAssumedBitrate;
}

bool GstPlaybackEngine::Private::isPausedByUser() const {
    return isPausedPlaying() || phase == Phase::HeldConnecting || phase == Phase::HeldReady;
}

void GstPlaybackEngine::Private::pause() {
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
        stopTrying();
        move(PhaseEvent::Pause);
        return;
    default:
        return; // no stream, or paused already
    }
}

void GstPlaybackEngine::Private::resume() {
    pauseCheck.stop();
    switch (phase) {
    case Phase::HeldConnecting:
        move(PhaseEvent::Resume);
        // The full timeout starts over, as pause() stopped the watchdog; time held does not count
        // against the server.
        watchdog.start(kNoAudioTimeoutMs);
        leadTimer.start();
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

GstPlaybackEngine::GstPlaybackEngine(SongKeeper& keeper, SleepWatch* sleep, QObject* parent)
    : PlaybackEngine(parent)
    , d(std::make_unique<Private>(this, keeper)) {
    connect(&keeper.network(), &NetworkStatus::offlineChanged, this,
            [this](bool offline) { d->onOfflineChanged(offline); });
    // Another network may reach what the last could not: try at once.
    connect(&keeper.network(), &NetworkStatus::networkChanged, this, [this] { tryNow(); });
    if (sleep) {
        connect(sleep, &SleepWatch::aboutToSleep, this, [this] { d->onAboutToSleep(); });
        connect(sleep, &SleepWatch::wokeUp, this, [this] { d->onWokeUp(); });
    }
    connect(&d->flow, &FlowWatch::ranDry, this,
            [this](const OutputFlow& dry) { d->onRanDry(dry); });
    connect(&d->flow, &FlowWatch::refilled, this, [this] { d->stream->pipeline->resumeOutput(); });
    connect(&d->flow, &FlowWatch::refillProgress, this, &PlaybackEngine::bufferingProgress);
    // FlowWatch says this after 1000 ms without a byte, before noData() at 4000 ms brings
    // recover() in. No try may have been made by then, so a resumeAttempt of 0 is told as 1.
    connect(&d->flow, &FlowWatch::dataStopped, this,
            [this] { Q_EMIT reconnecting(std::max(1, d->resumeAttempt)); });
    connect(&d->flow, &FlowWatch::noData, this, [this](qint64 ms) {
        d->recover({Setback::NoData}, Failure::ConnectionLost,
                   QStringLiteral("no data for %1 ms").arg(ms));
    });
    connect(&d->watchdog, &QTimer::timeout, this, [this] { d->onWatchdog(); });
    connect(&d->leadTimer, &QTimer::timeout, this, [this] { d->startWhenLeadIsSafe(); });
    connect(&d->pauseCheck, &QTimer::timeout, this, [this] {
        // pause() starts the timer with kPauseCheckFirstMs each time; after the first look this
        // interval takes over.
        d->pauseCheck.setInterval(kPauseCheckMs);
        if (d->isPausedPlaying())
            d->stream->pipeline->checkPausedOutput();
    });
    connect(&d->resumeTimer, &QTimer::timeout, this, [this] {
        // The timer and the two probes race to the next try; the phase check drops whichever comes
        // after the engine has left Reconnecting.
        if (d->phase == Phase::Reconnecting)
            d->retryNow();
    });
    connect(&d->probe, &ServerProbe::back, this, [this] {
        if (d->phase == Phase::Reconnecting)
            d->retryNow();
    });
    connect(&d->originProbe, &OriginProbe::back, this, [this] {
        if (d->phase == Phase::Reconnecting)
            d->retryNow();
    });
}

void GstPlaybackEngine::prepare(const QUrl& url) {
    d->keeper.prepare(url);
    if (!url.isEmpty() && !d->keeper.playsOffline(url)) // a kept song needs no connection
        d->keepSpareConnection(url);
}

void GstPlaybackEngine::preparePointed(const QUrl& url) {
    d->keeper.preparePointed(url);
}

void GstPlaybackEngine::prepareCatalogue(const QList<QUrl>& urls) {
    d->keeper.setCatalogue(urls);
}

GstPlaybackEngine::~GstPlaybackEngine() {
    // Ends the stream while the rest of Private still stands, rather than at some point in the
    // destruction of its members.
    d->dropStream();
}

void GstPlaybackEngine::open(const QUrl& url) {
    d->url = url;
    d->restartAtMs = 0;
    d->resumeAttempt = 0;
    d->away.invalidate();
    d->songHasPlayed = false;
    d->rangesKnown = true;
    d->song = {};
    // A try still pending for the last song must not fire on the new url.
    d->stopTrying();
    if (!d->title.isEmpty()) {
        d->title.clear();
        Q_EMIT titleChanged(d->title);
    }
    d->dropStream();
    d->filler.reset();
    d->fill.reset();
    if (url.isEmpty()) {
        stop();
        return;
    }
    // An empty state equals no value, so setState() signals the new song's first state even when
    // it is the one the last song ended in.
    d->state.reset(); // a new song: its own status from the start
    d->startStream(0);
    if (d->stream && d->stream->fromDisk)
        d->keeper.playingFromDisk(url);
}

// After a failure the song goes on at restartAtMs, say 95000 ms, with its title and rangesKnown
// kept but its tries counted from 0; in any other state open() takes it from the start.
void GstPlaybackEngine::reopen() {
    if (d->url.isEmpty())
        return;
    if (d->state != MediaPlayer::State::Failed) {
        open(d->url);
        return;
    }
    d->resumeAttempt = 0;
    d->away.invalidate();
    qCInfo(lcMedia) << "playing again from" << d->restartAtMs << "ms";
    d->startStream(d->restartAtMs, d->rangesKnown);
}

void GstPlaybackEngine::resume() {
    d->resume();
}

void GstPlaybackEngine::tryNow() {
    if (d->phase == Phase::Reconnecting)
        d->retryNow();
}

void GstPlaybackEngine::pause() {
    d->pause();
}

void GstPlaybackEngine::stop() {
    d->stopTrying();
    d->songHasPlayed = false;
    d->restartAtMs = 0;
    // Asked before endIn(), while the stream that would be cut off is still there.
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
    // The volume is stored apart from the mute, so unmuting brings back the last level set, even
    // one set while muted.
    d->muted = muted;
    if (d->stream)
        d->stream->pipeline->setVolume(d->volume, d->muted);
}

qint64 GstPlaybackEngine::positionMs() const {
    // sincePreroll is valid only once it has been started; until then, and with no stream, the
    // position is unknown, told as -1.
    if (!d->stream || !d->stream->sincePreroll.isValid())
        return -1;
    return d->stream->pipeline->positionMs();
}

bool GstPlaybackEngine::playsOffline(const QUrl& url) const {
    return d->keeper.playsOffline(url);
}

double GstPlaybackEngine::pipelineVolume() const {
    // -1.0 lies outside the 0 to 1 that setVolume() keeps to, so having no stream cannot be taken
    // for silence.
    return d->stream ? d->stream->pipeline->linearVolume() : -1.0;
}
