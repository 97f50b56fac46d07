// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/linux/media/playbackengine.h"

#include <QList>

// A PlaybackEngine that plays nothing: it keeps what it was told, and a test
// moves it through states by emitting its signals.
class FakePlaybackEngine final : public PlaybackEngine {
    Q_OBJECT
public:
    using PlaybackEngine::PlaybackEngine;

    // The call is recorded before the signal goes out, so a slot connected directly already finds
    // the new state.
    void open(const QUrl& url) override {
        opened << url;
        paused = false;
        Q_EMIT stateChanged(MediaPlayer::State::Connecting);
    }
    void prepare(const QUrl& url) override { prepared << url; }
    void preparePointed(const QUrl& url) override { pointed << url; }
    // Replaces the last list, where prepare() and preparePointed() add to theirs.
    void prepareCatalogue(const QList<QUrl>& urls) override { catalogue = urls; }
    void reopen() override {
        ++reopens;
        paused = false;
        Q_EMIT stateChanged(MediaPlayer::State::Connecting);
    }
    void resume() override {
        paused = false;
        Q_EMIT stateChanged(MediaPlayer::State::Playing);
    }
    // Only counted: a test emits whatever state should follow.
    void tryNow() override { ++triesNow; }
    void pause() override {
        paused = true;
        Q_EMIT stateChanged(MediaPlayer::State::Paused);
    }
    // `paused` keeps its value; open(), reopen() and resume() clear it.
    void stop() override {
        ++stops;
        Q_EMIT stateChanged(MediaPlayer::State::Stopped);
    }
    void setVolume(double v) override { volume = v; }
    void setMuted(bool m) override { muted = m; }
    [[nodiscard]] qint64 positionMs() const override { return position; }
    // Answers from the list the test fills, by equal URL.
    [[nodiscard]] bool playsOffline(const QUrl& url) const override { return kept.contains(url); }

    QList<QUrl> opened;
    QList<QUrl> prepared;
    QList<QUrl> catalogue;
    QList<QUrl> pointed;
    bool paused = false;
    int stops = 0;
    int triesNow = 0;
    int reopens = 0;
    // -1 until setVolume() is called, so a test can tell that from a volume of 0.
    double volume = -1;
    bool muted = false;
    // Set by the test; no method here moves it, not even playing.
    qint64 position = -1;
    QList<QUrl> kept; // the songs that play offline
};
