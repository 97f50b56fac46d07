// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/linux/media/playbackengine.h"

#include <memory>

class SleepWatch;
class SongKeeper;

// A PlaybackEngine on GStreamer's playbin: the rules of playback (the lead
// before the start, underruns, the user's pause, going on after a broken
// connection, the network's absence and the system's sleep, the watchdog)
// over one StreamPipeline per stream. A song kept on disk plays from its
// file, and one fetched is kept as it arrives. GStreamer must be initialised
// first (GstMediaPlayerFactory does).
class GstPlaybackEngine final : public PlaybackEngine {
    Q_OBJECT
public:
    // `keeper` (and the network state it follows) and `sleep` outlive the
    // engine; without `sleep` the system's sleep goes unnoticed.
    explicit GstPlaybackEngine(SongKeeper& keeper, SleepWatch* sleep = nullptr,
                               QObject* parent = nullptr);
    // Returns at once; a pipeline still stopping finishes in the background.
    ~GstPlaybackEngine() override;
    Q_DISABLE_COPY_MOVE(GstPlaybackEngine)

    void open(const QUrl& url) override;
    void prepare(const QUrl& url) override;
    void preparePointed(const QUrl& url) override;
    void prepareCatalogue(const QList<QUrl>& urls) override;
    void reopen() override;
    void resume() override;
    void tryNow() override;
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
