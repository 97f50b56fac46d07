// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/linux/media/gstreamer/gref.h"
#include "platform/linux/media/gstreamer/gstworker.h"
#include "platform/linux/media/gstreamer/streamerror.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QObject;
class SharedHttpSession;
class SongFill;
struct SourceCounters;

// What a pipeline reports, always on the GUI thread.
namespace pipelineevent {
// Reached PAUSED with data: the first time, and after each seek.
struct Prerolled {};
// Reached PLAYING (again after each pause).
struct Playing {};
struct Buffering {
    int percent = 0;
};
struct Tags {
    int bitrate = 0; // bits a second, within what MP3 can carry; 0 when not told
    QString title;   // trimmed; empty when not told
};
struct HttpResponse {
    std::optional<int> status; // libsoup's own codes are < 100
    bool acceptsRanges = false;
    // A 416's "Content-Range: bytes */<length>": the song's whole length.
    std::optional<qint64> completeLength;
};
struct EndOfStream {};
struct Error {
    StreamErrorFacts facts; // what GStreamer said; the engine adds what it knows
    QString detail;         // for the log
};
// The output, paused, kept running: it never stopped, or would resume only
// after a silence as long as the pause.
struct OutputRanOn {};
} // namespace pipelineevent

using PipelineEvent =
    std::variant<pipelineevent::Prerolled, pipelineevent::Playing, pipelineevent::Buffering,
                 pipelineevent::Tags, pipelineevent::HttpResponse, pipelineevent::EndOfStream,
                 pipelineevent::Error, pipelineevent::OutputRanOn>;
using PipelineEventHandler = std::function<void(const PipelineEvent&)>;

// One stream's playbin: its HTTP source, the watch on its streaming thread,
// its bus relayed to the GUI thread as PipelineEvents, and its state changes,
// made in order on a background thread. Knows no rules: the engine decides.
//
// Lives on the GUI thread. Destroying it returns at once: the pipeline stops
// in the background, and nothing it still reports reaches the handler.
class StreamPipeline {
public:
    // Takes `playbin` with its URI and sound output set; PipelineFactory
    // makes them. Events go through `context`'s thread, the GUI thread. The
    // HTTP source uses `session`'s connections when there is one.
    StreamPipeline(GRef<GstElement> playbin, GstWorker& control, GstWorker& reaper,
                   QObject* context, PipelineEventHandler handler,
                   std::shared_ptr<SharedHttpSession> session = nullptr);
    ~StreamPipeline();
    StreamPipeline(const StreamPipeline&) = delete;
    StreamPipeline& operator=(const StreamPipeline&) = delete;

    // The song's bytes go to `fill` as they arrive; call before preroll().
    void keepInto(std::shared_ptr<SongFill> fill);
    // `setUp` is called with the source element as it is made (on the
    // thread that starts the pipeline), before it is watched; call before
    // preroll(). For a source other than the HTTP one (appsrc://).
    void setUpSourceWith(std::function<void(GstElement*)> setUp);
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
    // Plays on from `ms` into the song: for a local file, which the parser
    // can search itself.
    void seekTo(qint64 ms);
    // Has the HTTP source fetch on from `byte`, a range request.
    void seekSourceTo(qint64 byte);
    // Before preroll(): plays from `ms` into the song, skipping what comes
    // before it, for a server that sends every song from its first byte.
    void skipTo(qint64 ms);
    // `volume` on the perceptual (cubic) scale 0.0 to 1.0.
    void setVolume(double volume, bool muted);

    // -1 when unknown.
    [[nodiscard]] qint64 positionMs() const;
    // The song's bytes that have arrived: those the source handed on, and
    // those waiting in the appsrc of a song fed by the program (which
    // arrive there even while the output is paused and takes nothing).
    [[nodiscard]] qint64 bytesReceived() const;
    // Bytes received less the ID3v2 tag the engine read.
    [[nodiscard]] qint64 audioBytesReceived() const;
    // Of the bytes received, those waiting for the decoder: in the appsrc,
    // or in the download buffer behind the HTTP source.
    [[nodiscard]] qint64 bytesWaiting() const;
    // How far into the song the audio that reached the sound output goes;
    // -1 when unknown. At or behind positionMs(), the output has run dry.
    [[nodiscard]] qint64 receivedUntilMs() const;
    // The source has sent the whole song.
    [[nodiscard]] bool sourceFinished() const;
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
