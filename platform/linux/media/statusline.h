// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/linux/media/playbackengine.h"
#include "platform/mediaplayer.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QString>

#include <optional>

class QTimer;

// What the status line is saying, whatever its words.
enum class StatusKind {
    Ready,
    Connecting,
    Buffering,
    Playing,
    Paused,
    Stopped,
    Finished,
    Reconnecting,
    WaitingForNetwork,
    Unreachable,
    Failed,
};

// The kind of status a player state shows (Failed: a failure's).
[[nodiscard]] StatusKind statusKindOf(MediaPlayer::State state);
// The status line's words for a player state; Buffering at 0 %.
[[nodiscard]] QString statusWords(MediaPlayer::State state);
// The status line's words for a failure, which playbackFailed() says too.
[[nodiscard]] QString failureWords(PlaybackEngine::Failure failure);

// Whether a listener hears the status line change to `next` from `previous`,
// the status announced last of the same song (none yet of a song just asked
// for, whose first status is news whatever the last song's was): each status
// once as it begins (a new percentage of Buffering is no news), every
// failure, and never "Ready", which only says that nothing has happened.
[[nodiscard]] bool isSpoken(std::optional<StatusKind> previous, StatusKind next);

// The player's status line: one line of plain text, read by assistive
// technology as a label whose name is the text shown. What a listener must
// hear wherever the focus is goes through a notification of the line's own,
// hidden until its first announcement: a screen reader speaks a notification
// each time it is shown, which is the one way Orca 43 speaks an object
// without the focus (Qt 6.4 has no announcement event). A status that shows
// as the window opens is therefore not spoken before the window's title.
//
// A status is announced once it has held for a moment (kSettleMs), and only
// if isSpoken() from the status announced before of the same song: a stream
// that runs dry for a moment and plays on is heard as playing on, not as a
// stutter of words; another song is heard, also where its words are the
// last song's.
class StatusLine final : public QLabel {
    Q_OBJECT
public:
    // How long a status holds before it is announced.
    static constexpr int kSettleMs = 700;

    explicit StatusLine(QWidget* parent);

    // Shows `text`; `spoken` is what a listener hears of it once it settles.
    void setStatus(StatusKind kind, const QString& text, const QString& spoken);
    [[nodiscard]] StatusKind kind() const { return m_kind; }
    // Another song is asked for (or the same one afresh): the status it
    // shows once it has held is announced, whatever was said of the last.
    void beginSong();
    // True while a status waits to be announced or has just been (within
    // kFreshMs): what reads the status out to a listener then leaves it to
    // the announcement, so that it is heard once, however late it reads.
    [[nodiscard]] bool isNews() const;
    static constexpr int kFreshMs = 1500;

    // Says `spoken` now, whatever the status: the outcome of a key that
    // changes nothing else that has the focus.
    void announce(const QString& spoken);
    // What the notification said last; empty before the first announcement.
    [[nodiscard]] QString lastAnnouncement() const;

Q_SIGNALS:
    // The notification was shown (again) saying `spoken`: what assistive
    // technology was asked to speak.
    void announced(const QString& spoken);

private:
    void settle();

    StatusKind m_kind = StatusKind::Ready;
    std::optional<StatusKind> m_settledKind; // none yet of this song
    QString m_spoken;
    QWidget* m_notification = nullptr;
    QTimer* m_settleTimer = nullptr;
    QElapsedTimer m_sinceAnnounced;
};
