// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What follows a setback: an error, no data, no sound, the network gone or
// back, the system going to sleep; the recovery policy decides.

#include "platform/linux/media/gstreamer/gstplaybackengine_p.h"

void GstPlaybackEngine::Private::recover(SetbackFacts facts, Failure failure, const QString& why) {
    facts.songUnderWay = songHasPlayed;
    facts.pausedByUser = isPausedByUser();
    facts.offline = isOffline();
    facts.attempt = resumeAttempt + 1;
    if (!away.isValid())
        away.start();
    facts.awayMs = away.elapsed();
    const Recovery next = recoveryFor(facts);
    if (next.action == Recovery::Action::Fail) {
        fail(failure, why);
        return;
    }
    restartAtMs = standingAtMs();
    learnFromStream();
    dropStream();
    if (filler)
        filler->stop(); // the next stream asks afresh
    if (next.action == Recovery::Action::HoldUntilResumed) {
        qCInfo(lcMedia) << "paused stream lost at" << restartAtMs << "ms:" << why;
        move(PhaseEvent::Hold);
        return;
    }
    ++resumeAttempt;
    qCInfo(lcMedia) << "reconnecting at" << restartAtMs << "ms, attempt" << resumeAttempt << why;
    if (next.action == Recovery::Action::WaitForNetwork) {
        waitForNetwork();
        return;
    }
    move(PhaseEvent::Retry);
    sayTrying();
    if (next.action == Recovery::Action::ProbeEvery)
        watchForReturn(facts);
    else
        resumeTimer.start(next.waitMs);
}

void GstPlaybackEngine::Private::watchForReturn(const SetbackFacts& facts) {
    auto everyMs = [this, nameUnknown = facts.nameUnknown] {
        return nameUnknown ? lookupEveryMs(away.elapsed()) : probeEveryMs(away.elapsed());
    };
    // A connection, where one was refused or never made (to the server, or
    // to the proxy); through a proxy that answers for its away server, one
    // byte of the song.
    if (!facts.behindProxy) {
        probe.watch(url, everyMs, kProbeTimeoutMs);
        return;
    }
    const qint64 byte = restartAtMs > 0 ? byteAt(restartAtMs) : 0;
    originProbe.watch(OriginProbe::oneByte(url, byte, song.validator), everyMs, kProbeTimeoutMs);
}

void GstPlaybackEngine::Private::waitForNetwork() {
    stopTrying();
    move(PhaseEvent::WaitForNetwork);
    Q_EMIT q->waitingForNetwork();
}

void GstPlaybackEngine::Private::stopTrying() {
    resumeTimer.stop();
    probe.stop();
    originProbe.stop();
}

void GstPlaybackEngine::Private::sayTrying() {
    if (songHasPlayed)
        Q_EMIT q->reconnecting(std::max(1, resumeAttempt));
    else
        Q_EMIT q->serverUnreachable();
}

void GstPlaybackEngine::Private::retryNow() {
    if (isOffline()) {
        waitForNetwork();
        return;
    }
    sayTrying();
    startStream(restartAtMs, rangesKnown);
}

void GstPlaybackEngine::Private::onOfflineChanged(bool offline) {
    if (offline && phase == Phase::Reconnecting)
        waitForNetwork();
    else if (!offline && (phase == Phase::WaitingForNetwork || phase == Phase::Reconnecting))
        retryNow(); // at once: the network is back
}

void GstPlaybackEngine::Private::onAboutToSleep() {
    // No connection survives the sleep: what is held stays, and the next
    // stream asks afresh for the rest.
    if (filler)
        filler->stop();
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
        stopTrying();
        move(PhaseEvent::Sleep);
        return;
    }
}

void GstPlaybackEngine::Private::onWokeUp() {
    if (phase == Phase::Asleep)
        retryNow();
}

void GstPlaybackEngine::Private::onRanDry(const OutputFlow& dry) {
    qCInfo(lcMedia) << "the output ran dry at" << dry.positionMs << "ms, audio until"
                    << dry.receivedUntilMs << "ms," << dry.waitingBytes << "bytes waiting,"
                    << dry.arrivedMs << "ms of audio arrived in the last" << dry.overMs << "ms";
    stream->pipeline->pauseOutput();
    move(PhaseEvent::RanDry);
}

void GstPlaybackEngine::Private::fail(Failure failure, const QString& detail) {
    qCInfo(lcMedia) << "stream failed:" << failure << detail << url;
    // Play goes on from here where the song had played.
    restartAtMs = songHasPlayed ? standingAtMs() : 0;
    learnFromStream();
    dropStream();
    filler.reset();
    stopTrying();
    move(PhaseEvent::End);
    Q_EMIT q->failed(failure, detail);
    setState(MediaPlayer::State::Failed);
}

void GstPlaybackEngine::Private::on(const pipelineevent::Error& e) {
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
    // The feed's account of the request it failed on: the same NetError as
    // its facts, with the answer, whether it went out, through a proxy.
    if (e.request)
        facts.request = e.request;
    facts.httpStatus = stream->httpStatus;
    facts.bytesReceived = stream->pipeline->bytesReceived();
    facts.hasPlayed = stream->hasPlayed;
    const StreamErrorVerdict verdict = classifyStreamError(facts);
    if (verdict.failure == Failure::NotMp3 && fill) {
        // What came is no song: its part goes, and a later play keeps anew.
        fill->giveUp("not an MP3 stream");
        fill.reset();
        filler.reset();
    }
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
        qCInfo(lcMedia) << "the song ended at a refused range; playing on from its file at" << atMs
                        << "ms";
        startStream(atMs);
        return;
    }
    const bool retrying = verdict.transient && songHasPlayed;
    // A request refused, with no address, or answered by a proxy's gateway
    // error found no server to answer it.
    const Reach reach = facts.request ? reachOf(*facts.request) : Reach::Reached;
    recover({.setback = Setback::Fault,
             .transient = verdict.transient,
             .serverReached = reach == Reach::Reached,
             .nameUnknown = reach == Reach::NameUnknown,
             .behindProxy = reach == Reach::BehindProxy},
            verdict.failure, e.detail);
    if (retrying && verdict.rangesRefused)
        rangesKnown = false;
}

void GstPlaybackEngine::Private::on(const pipelineevent::OutputRanOn&) {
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

void GstPlaybackEngine::Private::onWatchdog() {
    if (!stream || stream->hasPlayed)
        return;
    const qint64 bytes = stream->pipeline->bytesReceived();
    const bool reached = bytes > 0 || stream->feed->reachedServer();
    recover({.setback = Setback::NoSound, .serverReached = reached},
            bytes > 0 ? Failure::TooSlow : Failure::NotResponding,
            QStringLiteral("no sound after %1 ms, %2 bytes received")
                .arg(kNoAudioTimeoutMs)
                .arg(bytes));
}
