// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/linux/media/playbackengine.h"
#include "platform/linux/media/playercontrols.h"
#include "platform/linux/media/statusline.h"
#include "platform/mediaplayer.h"

#include <memory>

class PlayerButton;
class PlayerDisplay;
class QSlider;
class QTimer;
class QToolButton;

// The media player widget: a display area (title, source, elapsed time) over a
// status line and compact controls (play/pause, stop, mute, volume), driving a
// PlaybackEngine. Applies the settings it is created with; shows no dialog
// unless enableErrorDialogs is on and no context menu unless
// enableContextMenu is on. Never opens a program or page because of what a
// stream carries.
class GstMediaPlayer final : public MediaPlayer {
    Q_OBJECT
public:
    // The player owns `engine`; `settings.url`, when set, is opened at once.
    GstMediaPlayer(std::unique_ptr<PlaybackEngine> engine, const MediaPlayerSettings& settings,
                   QWidget* parent = nullptr);
    ~GstMediaPlayer() override;
    Q_DISABLE_COPY_MOVE(GstMediaPlayer)

    void setUrl(const QUrl& url) override;
    void prepare(const QUrl& url) override;
    void preparePointed(const QUrl& url) override;
    void prepareCatalogue(const QList<QUrl>& urls) override;
    [[nodiscard]] QUrl url() const override;
    void setSongName(const QString& name) override;
    void play() override;
    void pause() override;
    void stop() override;
    void setVolume(int volume) override;
    [[nodiscard]] int volume() const override;
    void setMuted(bool muted) override;
    [[nodiscard]] bool isMuted() const override;
    [[nodiscard]] State state() const override;
    [[nodiscard]] qint64 positionMs() const override;
    [[nodiscard]] QString streamTitle() const override;
    [[nodiscard]] QString statusText() const override;
    [[nodiscard]] bool playsOffline(const QUrl& url) const override;

    [[nodiscard]] QSize sizeHint() const override;

    // What the player says of itself to a listener: the status and the
    // song ("Playing, Badal Pari"), or that there is nothing to play. While
    // a new status is announced (StatusLine::isNews), only the song: a
    // listener who meets the player then hears the status once.
    [[nodiscard]] QString summary() const;

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void togglePlayPause();
    void onEngineStateChanged(MediaPlayer::State state);
    void onEngineFailed(PlaybackEngine::Failure failure, const QString& detail);
    void setState(State state);
    void setStatus(StatusKind kind, const QString& text);
    // The song's name for a listener: as named, else its title or file name.
    [[nodiscard]] QString songName() const;
    void updateControls();
    void updateDisplay();
    void updateElapsed();

    std::unique_ptr<PlaybackEngine> m_engine;
    MediaPlayerSettings m_settings;
    QUrl m_url;
    State m_state = State::Stopped;
    int m_volume = 50;
    bool m_muted = false;
    int m_playsLeft = 1;
    QString m_title;
    QString m_songName;
    QString m_status;

    ControlIcons m_icons;

    PlayerDisplay* m_display = nullptr;
    StatusLine* m_statusLabel = nullptr;
    PlayerButton* m_playPauseButton = nullptr;
    QToolButton* m_stopButton = nullptr;
    QToolButton* m_muteButton = nullptr;
    QSlider* m_volumeSlider = nullptr;
    QTimer* m_elapsedTimer = nullptr;
};
