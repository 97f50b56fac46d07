// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/mediaplayer.h"

#include <QObject>
#include <QString>
#include <QUrl>

// Fetches, decodes and plays one URL at a time; the audio half of a media
// player, without any user interface.
//
// Lives on the GUI thread. No call blocks on the network or on a slow state
// change: the work happens in the background and its outcome comes back
// through the signals, always on the GUI thread.
class PlaybackEngine : public QObject {
    Q_OBJECT
public:
    // Why a stream could not be played, in terms a person understands.
    enum class Failure {
        HostNotFound,      // the server's name does not resolve
        ConnectionRefused, // nothing listens at the server's address
        NotFound,          // HTTP 404 or 410
        ServerError,       // HTTP 5xx or another refusal by the server
        RedirectLoop,      // the server sends redirects without end
        NotMp3,            // what came back is no MP3 (an HTML page, say)
        NotResponding,     // the server answered, then sent nothing
        TooSlow,           // data arrives, but too slowly to ever play
        ConnectionLost,    // the connection broke and could not be resumed
        NoAudioOutput,     // the sound output could not be opened
        NeedsNetwork,      // no network, and the song is not kept on disk
        SongIncomplete,    // the server sends the song again and again, never more of it
        Other,
    };
    Q_ENUM(Failure)

    using QObject::QObject;
    ~PlaybackEngine() override = default;
    Q_DISABLE_COPY_MOVE(PlaybackEngine)

    // Drops what plays and starts fetching `url`; playback begins as soon as
    // a safe amount is buffered. An empty URL only stops.
    virtual void open(const QUrl& url) = 0;
    // A hint: `url` is likely to be opened next (its entry is selected).
    // The engine may fetch its start ahead. An empty URL: none is.
    virtual void prepare(const QUrl& url) = 0;
    // A weaker hint: the pointer is on `url`'s entry. Never outweighs
    // prepare(). An empty URL: on none.
    virtual void preparePointed(const QUrl& url) = 0;
    // The songs the list offers: the engine may fetch their starts ahead in
    // the background.
    virtual void prepareCatalogue(const QList<QUrl>& urls) = 0;
    // Plays the last URL again: after a failure of a song that had played,
    // from where it stopped; otherwise from the start.
    virtual void reopen() = 0;
    // Resumes after pause(); no effect otherwise.
    virtual void resume() = 0;
    // The listener asks to play while the engine waits to try again (its
    // server away, its name unknown): the next try goes at once. No effect
    // otherwise.
    virtual void tryNow() = 0;
    virtual void pause() = 0;
    // Drops the stream; the next open() starts afresh.
    virtual void stop() = 0;

    // Volume on the perceptual (cubic) scale 0.0 to 1.0.
    virtual void setVolume(double volume) = 0;
    virtual void setMuted(bool muted) = 0;

    // Milliseconds played of the current stream; -1 when unknown.
    [[nodiscard]] virtual qint64 positionMs() const = 0;
    // Whether `url` would play with no network: its whole song is kept.
    [[nodiscard]] virtual bool playsOffline(const QUrl& url) const = 0;

Q_SIGNALS:
    // Connecting, Buffering, Playing, Paused, Stopped, Finished or Failed.
    // A song just opened has its first state told even where the state
    // stays the same: what was said of the last song (reconnecting()) is over.
    void stateChanged(MediaPlayer::State state);
    // While in Buffering: how full the buffer is, 0 to 100.
    void bufferingProgress(int percent);
    // The song broke off (the connection, the server or the sound ran out)
    // and attempt `attempt` to go on where it stood is under way or waits for
    // its turn. The state stays Connecting or Buffering meanwhile.
    void reconnecting(int attempt);
    // The same, while the system reports no network: the next attempt comes
    // once it is back.
    void waitingForNetwork();
    // A song not yet heard whose server cannot be reached (refused, a name
    // that does not resolve, no answer): tried again under the same rules
    // as a song that broke off, for as long as it stays the one asked for.
    // The state stays Connecting.
    void serverUnreachable();
    // The stream's title from its tags.
    void titleChanged(const QString& title);
    // Followed by stateChanged(Failed). `detail` is for the log.
    void failed(PlaybackEngine::Failure failure, const QString& detail);
};
