#pragma once

#include "platform/linux/media/playbackengine.h"

#include <memory>

class NetworkStatus;
class SleepWatch;

// A PlaybackEngine on GStreamer's playbin: the rules of playback (the lead
// before the start, underruns, the user's pause, going on after a broken
// connection, the network's absence and the system's sleep, the watchdog)
// over one StreamPipeline per stream. GStreamer must be initialised first
// (GstMediaPlayerFactory does).
class GstPlaybackEngine final : public PlaybackEngine {
    Q_OBJECT
public:
    // `network` and `sleep` outlive the engine; without them the network
    // counts as always there and sleep goes unnoticed.
    explicit GstPlaybackEngine(NetworkStatus* network = nullptr, SleepWatch* sleep = nullptr,
                               QObject* parent = nullptr);
    // Returns at once; a pipeline still stopping finishes in the background.
    ~GstPlaybackEngine() override;
    Q_DISABLE_COPY_MOVE(GstPlaybackEngine)

    void open(const QUrl& url) override;
    void reopen() override;
    void resume() override;
    void pause() override;
    void stop() override;
    void setVolume(double volume) override;
    void setMuted(bool muted) override;
    [[nodiscard]] qint64 positionMs() const override;

    // The linear gain the pipeline applies, 0.0 to 1.0 (after the cubic
    // curve and mute); -1 when no stream is open.
    [[nodiscard]] double pipelineVolume() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
