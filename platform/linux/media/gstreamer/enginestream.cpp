// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A stream's life: where its bytes come from and where it starts, what its
// pipeline reports, and when it may play.

#include "platform/linux/media/gstreamer/gstplaybackengine_p.h"

void GstPlaybackEngine::Private::endIn(MediaPlayer::State end) {
    dropStream();
    // A song played to its end may still fill a hole (one version kept whole).
    if (end != MediaPlayer::State::Finished)
        filler.reset();
    move(PhaseEvent::End);
    setState(end);
}

void GstPlaybackEngine::Private::startStream(qint64 atMs, bool acceptsRanges) {
    dropStream();
    stopTrying();
    const std::optional<QUrl> keptFile = keeper.keptFile(url);
    const SourceChoice source =
        chooseSource({keptFile.has_value(), keeper.hasStart(url) || keeper.startUnderway(url),
                      isOffline(), songHasPlayed, atMs});
    if (source == SourceChoice::WaitForNetwork) {
        restartAtMs = atMs;
        waitForNetwork();
        return;
    }
    if (source == SourceChoice::NeedsNetwork) {
        fail(Failure::NeedsNetwork, QStringLiteral("offline, and the song is not kept"));
        return;
    }
    // Its server said a moment ago it has no such song: asking again at
    // once would only make the listener wait for the same answer.
    if (source != SourceChoice::KeptFile && !songHasPlayed && keeper.isMissing(url)) {
        fail(Failure::NotFound, QStringLiteral("the server said a moment ago it has no such song"));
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
    if (source == SourceChoice::KeptFile) {
        plan.keptFile = keptFile->toLocalFile();
    } else {
        plan.fill = fill;
        if (!filler || filler->store() != fill)
            filler = std::make_unique<SongFiller>(keeper, SongFiller::Plan{url, fill});
        filler->setAskRange(acceptsRanges);
        filler->setLeadBytes(keeper.isMetered() ? SongFiller::kMeteredLeadBytes : -1);
        plan.filler = filler.get();
    }
    if (source == SourceChoice::StartAhead) {
        plan.start = keeper.takeStart(url);
        qCInfo(lcMedia) << "playing the start fetched ahead," << plan.start->bytes.size()
                        << "bytes";
    } else if (source == SourceChoice::Network) {
        // The stream fetches the song itself: a start still underway ends.
        static_cast<void>(keeper.takeStart(url));
    }
    // Bytes fetched ahead are there at once: only what follows them arrives.
    const qint64 aheadBytes = plan.start ? plan.start->bytes.size() : 0;
    auto feed = std::make_unique<SongFeed>(keeper, std::move(plan), handler);
    pipeline->feedFrom(feed->sourceSetUp(), feed->counters());
    pipeline->startsAt(atMs);
    stream.emplace();
    stream->pipeline = std::move(pipeline);
    stream->feed = std::move(feed);
    stream->fromDisk = keptFile.has_value();
    stream->acceptsRanges = stream->fromDisk;
    stream->sinceRequest.start();
    stream->bytesSeen = aheadBytes;
    move(PhaseEvent::Start);
    watchdog.start(kNoAudioTimeoutMs);
    leadTimer.start();
    // Preroll first; PLAYING follows once a safe amount has arrived.
    stream->pipeline->preroll();
}

qint64 GstPlaybackEngine::Private::byteAt(qint64 ms) const {
    // Bits per second times milliseconds, over 8000, gives bytes: 10000 ms at 128000 bit/s is
    // 160000, plus a tag of 2000 makes 162000. With a varying bitrate this is an estimate.
    return song.tagBytes + ms * bitrateOrAssumed() / 8000;
}

void GstPlaybackEngine::Private::dropStream() {
    watchdog.stop();
    leadTimer.stop();
    pauseCheck.stop();
    flow.stop();
    stream.reset();
}

qint64 GstPlaybackEngine::Private::standingAtMs() const {
    if (!stream || !stream->hasPlayed)
        return restartAtMs;
    qint64 atMs = stream->pipeline->positionMs();
    if (atMs < 0)
        return restartAtMs;
    // The position is capped at the audio received: at 61000 ms with audio until 60000, the
    // restart is at 60000, so nothing is skipped.
    if (const qint64 until = stream->pipeline->receivedUntilMs(); until >= 0)
        atMs = std::min(atMs, until);
    return std::max<qint64>(0, atMs);
}

void GstPlaybackEngine::Private::learnFromStream() {
    if (!stream)
        return;
    // Only the song's own answer tells whether its server takes ranges: a
    // proxy's or a server's error page says nothing of it.
    if (stream->httpStatus == 200 || stream->httpStatus == 206)
        rangesKnown = stream->acceptsRanges;
    if (const qint64 tag = stream->pipeline->tagBytes(); tag > 0)
        song.tagBytes = tag;
}

void GstPlaybackEngine::Private::lookAtArrivals() {
    const qint64 bytes = stream->pipeline->bytesReceived();
    if (bytes > stream->bytesSeen) {
        stream->bytesSeen = bytes;
        stream->arrivalsMs.push_back(stream->sinceRequest.elapsed());
    }
}

void GstPlaybackEngine::Private::startWhenLeadIsSafe() {
    lookAtArrivals();
    if (phase != Phase::WaitingForLead) {
        if (phase != Phase::Connecting)
            leadTimer.stop();
        return;
    }
    const LeadFacts facts{stream->arrivalsMs, stream->sinceRequest.elapsed(),
                          stream->pipeline->audioBytesReceived(), bitrateOrAssumed(),
                          stream->pipeline->sourceFinished()};
    if (leadIsThere(facts) || stream->sincePreroll.elapsed() >= kLeadMaxWaitMs) {
        leadTimer.stop();
        qCDebug(lcMedia) << "the lead is there:" << facts.audioBytes << "bytes of audio at"
                         << facts.nowMs << "ms, for" << startLeadMs(facts.arrivalsMs, facts.nowMs)
                         << "ms; longest gap in arrival"
                         << longestArrivalGapMs(facts.arrivalsMs, facts.nowMs) << "ms";
        stream->arrivalsMs = {};
        move(PhaseEvent::LeadReady);
        stream->pipeline->play();
    } else if (!leadTimer.isActive()) {
        leadTimer.start();
    }
}

void GstPlaybackEngine::Private::onEvent(const PipelineEvent& event) {
    std::visit([this](const auto& e) { on(e); }, event);
}

void GstPlaybackEngine::Private::on(const pipelineevent::Prerolled&) {
    // The network's bytes made sound as MP3: once whole, they may be kept.
    if (fill && streamsOverHttp() && stream->pipeline->decodedMp3()) {
        fill->confirmMp3();
        if (filler)
            filler->keepStart(); // its first bytes, for the next play
    }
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

void GstPlaybackEngine::Private::on(const pipelineevent::Playing&) {
    if (!stream->hasPlayed) {
        stream->hasPlayed = true;
        songHasPlayed = true;
        watchdog.stop();
    }
    // Sound came through, so the next setback counts its attempts and its time away from the
    // beginning again.
    resumeAttempt = 0;
    away.invalidate();
    if (phase == Phase::Starting || phase == Phase::Resuming || phase == Phase::Starved)
        move(PhaseEvent::ReachedPlaying);
}

void GstPlaybackEngine::Private::on(const pipelineevent::Tags& e) {
    if (e.bitrate > 0)
        song.bitrate = e.bitrate;
    if (!e.title.isEmpty() && e.title != title) {
        title = e.title;
        Q_EMIT q->titleChanged(title);
    }
}

void GstPlaybackEngine::Private::on(const pipelineevent::HttpResponse& e) {
    if (e.status)
        stream->httpStatus = *e.status;
    // The validator goes into the next stream's plan, so it is taken only from answers that carry
    // the song, not from an error page.
    if (e.status && (*e.status == 200 || *e.status == 206) && !e.validator.isEmpty())
        song.validator = e.validator;
    if (e.acceptsRanges)
        stream->acceptsRanges = true;
    if (e.completeLength && fill)
        fill->endsAt(*e.completeLength);
}

void GstPlaybackEngine::Private::on(const pipelineevent::EndOfStream&) {
    endIn(MediaPlayer::State::Finished);
}
