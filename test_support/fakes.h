// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/launcher.h"
#include "platform/mediaplayer.h"
#include "platform/settingsstore.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// A media player that records what it is asked and plays nothing.
class FakeMediaPlayer final : public MediaPlayer {
    Q_OBJECT
public:
    explicit FakeMediaPlayer(const MediaPlayerSettings& settings, QWidget* parent = nullptr);

    void setUrl(const QUrl& url) override;
    [[nodiscard]] QUrl url() const override { return m_url; }
    void setSongName(const QString& name) override { songNames << name; }
    void prepare(const QUrl& url) override { preparedUrls << url; }
    void preparePointed(const QUrl& url) override { pointedUrls << url; }
    void prepareCatalogue(const QList<QUrl>& urls) override { catalogueUrls = urls; }
    void play() override { setState(State::Playing); }
    void pause() override { setState(State::Paused); }
    void stop() override { setState(State::Stopped); }
    void setVolume(int volume) override;
    [[nodiscard]] int volume() const override { return m_volume; }
    void setMuted(bool muted) override;
    [[nodiscard]] bool isMuted() const override { return m_muted; }
    [[nodiscard]] State state() const override { return m_state; }
    [[nodiscard]] qint64 positionMs() const override { return position; }
    [[nodiscard]] QString streamTitle() const override { return m_streamTitle; }
    [[nodiscard]] QString statusText() const override { return {}; }
    [[nodiscard]] bool playsOffline(const QUrl& url) const override {
        return keptUrls.contains(url);
    }

    [[nodiscard]] const MediaPlayerSettings& settings() const { return m_settings; }
    // What the stream's tags would bring; emits streamTitleChanged.
    void setStreamTitle(const QString& title);
    // Every URL assigned, in order.
    QList<QUrl> assignedUrls;
    // Every song name given, in order.
    QStringList songNames;
    // Every hint of the URL to come, in order.
    QList<QUrl> preparedUrls;
    QList<QUrl> catalogueUrls;
    // Every hint of the entry under the pointer, in order.
    QList<QUrl> pointedUrls;
    // Where a URL with autoStart on leads at once; Connecting leaves the
    // stream underway until a test moves it on with moveTo().
    State startState = State::Playing;
    // What positionMs() answers; a test moves it as playback would. A new URL
    // sets it back to -1.
    qint64 position = -1;
    // The songs that play offline.
    QList<QUrl> keptUrls;
    // Moves to `state` as the engine would; emits stateChanged.
    void moveTo(State state) { setState(state); }

private:
    void setState(State state);

    MediaPlayerSettings m_settings;
    QUrl m_url;
    int m_volume;
    bool m_muted;
    QString m_streamTitle;
    State m_state = State::Stopped;
};

class FakeMediaPlayerFactory final : public MediaPlayerFactory {
public:
    MediaPlayer* create(const MediaPlayerSettings& settings, QWidget* parent) override;

    // When set, create() throws MediaEngineError with this text.
    std::optional<QString> failure;
    FakeMediaPlayer* last = nullptr;
};

// Settings kept in memory; can be told to refuse writes.
class FakeSettingsStore final : public SettingsStore {
public:
    struct Write {
        QString application, section, key, value;
        bool operator==(const Write&) const = default;
    };

    bool writeString(const QString& application, const QString& section, const QString& key,
                     const QString& value) override;

    QList<Write> writes;
    bool refuse = false;
};

// Records command lines; can be told to fail.
class FakeLauncher final : public Launcher {
public:
    Result launch(const QString& commandLine, int windowStyle) override;

    QStringList commandLines;
    QList<int> windowStyles;
    std::optional<QString> failure;
};
