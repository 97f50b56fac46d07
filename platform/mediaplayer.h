#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

// The configuration a media player is created with: the component's own setting
// names and values, as the embedding window stores them.
struct MediaPlayerSettings {
    QString url;
    double rate = 1.0;
    int balance = 0;
    double currentPosition = 0.0;
    QString defaultFrame;
    int playCount = 1;
    bool autoStart = true;
    int currentMarker = 0;
    bool invokeURLs = true;
    QString baseURL;
    int volume = 50;
    bool mute = false;
    QString uiMode = QStringLiteral("mini");
    bool stretchToFit = false;
    bool windowlessVideo = false;
    bool enabled = true;
    bool enableContextMenu = false;
    bool fullScreen = false;
    QString samiStyle;
    QString samiLang;
    QString samiFilename;
    QString captioningID;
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

    using QWidget::QWidget;
    ~MediaPlayer() override = default;
    Q_DISABLE_COPY_MOVE(MediaPlayer)

    // Drops what plays and opens `url`; with autoStart on it starts playing.
    // Returns at once: fetching happens in the background.
    virtual void setUrl(const QUrl& url) = 0;
    [[nodiscard]] virtual QUrl url() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;

    // Volume on the component's scale of 0 to 100.
    virtual void setVolume(int volume) = 0;
    [[nodiscard]] virtual int volume() const = 0;
    virtual void setMuted(bool muted) = 0;
    [[nodiscard]] virtual bool isMuted() const = 0;

    [[nodiscard]] virtual State state() const = 0;
    // The stream's own title from its tags, empty when it has none.
    [[nodiscard]] virtual QString streamTitle() const = 0;
    // What the status line shows, in plain words.
    [[nodiscard]] virtual QString statusText() const = 0;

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
