// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/linux/media/gstreamer/gref.h"
#include "platform/linux/media/gstreamer/gstworker.h"
#include "platform/linux/media/gstreamer/recovery.h"
#include "platform/linux/media/gstreamer/streamerror.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QObject;
struct FeedCounters;

// What a pipeline reports, always on the GUI thread.
namespace pipelineevent {
// Reached PAUSED with data: the first time, and after each seek.
struct Prerolled {};
// Reached PLAYING (again after each pause).
struct Playing {};
struct Tags {
    int bitrate = 0; // bits a second, within what MP3 can carry; 0 when not told
    QString title;   // trimmed; empty when not told
};
struct HttpResponse {
    std::optional<int> status;
    bool acceptsRanges = false;
    // What names the version the bytes are of (If-Range); empty when none.
    QByteArray validator;
    // A 416's "Content-Range: bytes */<length>": the song's whole length.
    std::optional<qint64> completeLength;
};
struct EndOfStream {};
struct Error {
    // A failed request's (the feed's) or the bus's error; the engine adds
    // what it knows of the stream.
    StreamErrorFacts facts;
    QString detail; // for the log
    // The feed's account of the request its bytes stopped on; the engine
    // takes it as the facts' request.
    std::optional<RequestOutcome> request;
};
// The output, paused, kept running: it never stopped, or would resume only
// after a silence as long as the pause.
struct OutputRanOn {};
} // namespace pipelineevent

using PipelineEvent =
    std::variant<pipelineevent::Prerolled, pipelineevent::Playing, pipelineevent::Tags,
                 pipelineevent::HttpResponse, pipelineevent::EndOfStream, pipelineevent::Error,
                 pipelineevent::OutputRanOn>;
using PipelineEventHandler = std::function<void(const PipelineEvent&)>;

// One stream's playbin: its appsrc, fed by a SongFeed, its bus relayed to
// the GUI thread as PipelineEvents, and its state changes, made in order on
// a background thread. Knows no rules: the engine decides.
//
// Lives on the GUI thread. Destroying it returns at once: the pipeline stops
// in the background, and nothing it still reports reaches the handler.
class StreamPipeline {
public:
    // Takes `playbin` with its URI and sound output set; PipelineFactory
    // makes them. Events go through `context`'s thread, the GUI thread.
    StreamPipeline(GRef<GstElement> playbin, GstWorker& control, GstWorker& reaper,
                   QObject* context, PipelineEventHandler handler);
    ~StreamPipeline();
    StreamPipeline(const StreamPipeline&) = delete;
    StreamPipeline& operator=(const StreamPipeline&) = delete;

    // The bytes come from a feed: `setUp` is called with the source element
    // (the appsrc) as it is made, on the thread that starts the pipeline;
    // `counters` say what the feed has sent. Call before preroll().
    void feedFrom(std::function<void(GstElement*)> setUp,
                  std::shared_ptr<const FeedCounters> counters);
    // The stream starts `ms` into the song: positions count from there.
    void startsAt(qint64 ms);
    [[nodiscard]] qint64 startMs() const;
    void preroll();
    void play();
    // Pauses the output and starts watching its clock.
    void pauseOutput();
    // Plays again unless the paused output's clock ran on; then reports
    // OutputRanOn instead.
    void resumeOutput();
    // Reports OutputRanOn when the paused output's clock ran on since the
    // last look.
    void checkPausedOutput();
    // `volume` on the perceptual (cubic) scale 0.0 to 1.0.
    void setVolume(double volume, bool muted);

    // Where in the song the output is; -1 when unknown.
    [[nodiscard]] qint64 positionMs() const;
    // The song's bytes the feed has sent, those waiting in the appsrc too.
    [[nodiscard]] qint64 bytesReceived() const;
    // Bytes received less the ID3v2 tag the feed read.
    [[nodiscard]] qint64 audioBytesReceived() const;
    // The length of the song's ID3v2 tag, once read; 0 before or without one.
    [[nodiscard]] qint64 tagBytes() const;
    // Of the bytes received, those waiting for the decoder in the appsrc.
    [[nodiscard]] qint64 bytesWaiting() const;
    // How far into the song the audio that reached the sound output goes;
    // -1 when unknown. At or behind positionMs(), the output has run dry.
    [[nodiscard]] qint64 receivedUntilMs() const;
    // The feed has sent the whole song.
    [[nodiscard]] bool sourceFinished() const;
    // The decoder took the stream as MP3 and its audio reached the sound
    // output: the MP3 parser is in the pipeline, and audio came out of it.
    [[nodiscard]] bool decodedMp3() const;
    // The linear gain applied, after the cubic curve and mute.
    [[nodiscard]] double linearVolume() const;

private:
    struct Shared;
    class Relay;
    // Runs `act` on the control thread unless the pipeline was dropped by then.
    void whileLive(std::function<void(GstElement*, Shared&)> act);

    GRef<GstElement> m_playbin;
    GstWorker& m_control;
    GstWorker& m_reaper;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<Relay> m_relay;
};
