#pragma once

#include "gref.h"
#include "gstworker.h"
#include "streamerror.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QObject;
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
    ~StreamPipeline();
    StreamPipeline(const StreamPipeline&) = delete;
    StreamPipeline& operator=(const StreamPipeline&) = delete;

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
    void seekTo(qint64 ms);
    // `volume` on the perceptual (cubic) scale 0.0 to 1.0.
    void setVolume(double volume, bool muted);

    // -1 when unknown.
    [[nodiscard]] qint64 positionMs() const;
    [[nodiscard]] qint64 bytesReceived() const;
    // Bytes received less the ID3v2 tag the engine read.
    [[nodiscard]] qint64 audioBytesReceived() const;
    // The linear gain applied, after the cubic curve and mute.
    [[nodiscard]] double linearVolume() const;

private:
    friend class PipelineFactory;
    struct Shared;
    class Relay;
    StreamPipeline(GRef<GstElement> playbin, GstWorker& control, GstWorker& reaper,
                   std::shared_ptr<Relay> relay);
    // Runs `act` on the control thread unless the pipeline was dropped by then.
    void whileLive(std::function<void(GstElement*, Shared&)> act);

    GRef<GstElement> m_playbin;
    GstWorker& m_control;
    GstWorker& m_reaper;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<Relay> m_relay;
};

// Makes the pipelines of one engine, and owns what they share: the thread
// their state changes run on, the thread that tears them down, and the sound
// output prepared for the next one. Outlives every pipeline it made.
class PipelineFactory {
public:
    // Warms GStreamer up in the background. Events are delivered through
    // `context`'s thread, which must be the GUI thread.
    explicit PipelineFactory(QObject* context);
    ~PipelineFactory();
    PipelineFactory(const PipelineFactory&) = delete;
    PipelineFactory& operator=(const PipelineFactory&) = delete;

    // A pipeline for `url`, still in NULL; null when playbin cannot be made.
    [[nodiscard]] std::unique_ptr<StreamPipeline> create(const QUrl& url,
                                                         PipelineEventHandler handler);

private:
    GRef<GstElement> takeSpareSink();
    void prepareSpareSink();

    QObject* m_context;
    // State changes of the current pipeline, in order.
    GstWorker m_control{"tunvelo-gst-ctl"};
    // Teardown of dropped pipelines, which may take a while.
    GstWorker m_reaper{"tunvelo-gst-end"};
    // The next stream's audio sink, already connected to the sound server.
    GRef<GstElement> m_spareSink;
};
