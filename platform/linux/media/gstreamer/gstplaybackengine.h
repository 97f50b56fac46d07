// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/linux/media/playbackengine.h"

#include <memory>

class SongKeeper;

// A PlaybackEngine on GStreamer's playbin: the rules of playback (the lead
// before the start, underruns, the user's pause, resuming a broken
// connection, the watchdog) over one StreamPipeline per stream. A song kept
// on disk plays from its file, and one fetched is kept as it arrives
// (`keeper`, which must outlive the engine). GStreamer must be initialised
// first (GstMediaPlayerFactory does).
class GstPlaybackEngine final : public PlaybackEngine {
    Q_OBJECT
public:
    explicit GstPlaybackEngine(SongKeeper& keeper, QObject* parent = nullptr);
    // Returns at once; a pipeline still stopping finishes in the background.
    ~GstPlaybackEngine() override;
    Q_DISABLE_COPY_MOVE(GstPlaybackEngine)

    void open(const QUrl& url) override;
    void resume() override;
    void pause() override;
    void stop() override;
    void setVolume(double volume) override;
    void setMuted(bool muted) override;
    [[nodiscard]] qint64 positionMs() const override;
    [[nodiscard]] bool playsOffline(const QUrl& url) const override;

    // The linear gain the pipeline applies, 0.0 to 1.0 (after the cubic
    // curve and mute); -1 when no stream is open.
    [[nodiscard]] double pipelineVolume() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
