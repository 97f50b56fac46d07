// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

// What a media player is created with: the values of the component's stored
// configuration that the player acts on.
struct MediaPlayerSettings {
    QString url; // opened at once when set
    int playCount = 1;
    bool autoStart = true;
    int volume = 50; // 0 to 100
    bool mute = false;
    bool enabled = true;
    bool enableContextMenu = false;
    bool enableErrorDialogs = false;
};

// An embeddable stream player: a display area with compact controls beneath it,
// over an audio engine that fetches, decodes and plays a URL by itself.
//
// Owned by its parent window; lives on the GUI thread and never blocks it.
class MediaPlayer : public QWidget {
    Q_OBJECT
public:
    enum class State { Stopped, Connecting, Buffering, Playing, Paused, Finished, Failed };
    Q_ENUM(State)

    // True while the player is after sound the user asked for: connecting,
    // buffering or playing. Pause then pauses, and a shell shows "Playing".
    [[nodiscard]] static constexpr bool isActive(State state) {
        return state == State::Connecting || state == State::Buffering || state == State::Playing;
    }

    using QWidget::QWidget;
    ~MediaPlayer() override = default;
    Q_DISABLE_COPY_MOVE(MediaPlayer)

    // Drops what plays and opens `url`; with autoStart on it starts playing.
    // Returns at once: fetching happens in the background.
    virtual void setUrl(const QUrl& url) = 0;
    [[nodiscard]] virtual QUrl url() const = 0;
    // The name a listener knows the song at url() by (its line in a list),
    // for what the player says of it; without one it says the stream's own
    // title, else its file name. setUrl() forgets it: name the song after.
    virtual void setSongName(const QString& name) = 0;
    // A hint, no request: `url` is likely to be played next (its entry is
    // selected); the player may get ready for it, so that it starts sooner.
    // Each call replaces the last; an empty URL withdraws it.
    virtual void prepare(const QUrl& url) = 0;
    // A weaker hint: the pointer is on `url`'s entry, which a double click
    // may play next. It never outweighs prepare(), and changes nothing of
    // what the list shows. An empty URL: the pointer is on no entry.
    virtual void preparePointed(const QUrl& url) = 0;
    // A hint for the whole list: these are the songs it offers, any of which
    // may be played. The player may fetch, in the background and once, what
    // makes each start sooner; nothing on a metered or absent network.
    virtual void prepareCatalogue(const QList<QUrl>& urls) = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;

    // Volume on the component's scale of 0 to 100.
    virtual void setVolume(int volume) = 0;
    [[nodiscard]] virtual int volume() const = 0;
    virtual void setMuted(bool muted) = 0;
    [[nodiscard]] virtual bool isMuted() const = 0;

    [[nodiscard]] virtual State state() const = 0;
    // Milliseconds played of the current song; -1 when unknown: before it
    // starts, and once it has stopped, finished or failed.
    [[nodiscard]] virtual qint64 positionMs() const = 0;
    // The stream's own title from its tags, empty when it has none.
    [[nodiscard]] virtual QString streamTitle() const = 0;
    // What the status line shows, in plain words.
    [[nodiscard]] virtual QString statusText() const = 0;
    // Whether `url` would play with no network (the player keeps songs once
    // heard). A cheap look at the disk, no network.
    [[nodiscard]] virtual bool playsOffline(const QUrl& url) const = 0;

Q_SIGNALS:
    void urlChanged(const QUrl& url);
    void stateChanged(MediaPlayer::State state);
    void volumeChanged(int volume);
    void mutedChanged(bool muted);
    void streamTitleChanged(const QString& title);
    void statusTextChanged(const QString& text);
    // The stream could not be opened or played; `reason` is meant for a person.
    void playbackFailed(const QString& reason);
};

// Creates media players for windows that embed one. Creation fails with
// MediaEngineError when the engine (or a part it needs) is missing.
class MediaPlayerFactory {
public:
    MediaPlayerFactory() = default;
    virtual ~MediaPlayerFactory() = default;
    Q_DISABLE_COPY_MOVE(MediaPlayerFactory)

    // The player is owned by `parent`.
    [[nodiscard]] virtual MediaPlayer* create(const MediaPlayerSettings& settings,
                                              QWidget* parent) = 0;
};
