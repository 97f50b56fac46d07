// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/mediaplayer.h"

#include <QIcon>
#include <QString>

class PlayerButton;
class QStyle;
class QHBoxLayout;
class QSlider;
class QToolButton;
class QWidget;

// The player's compact controls beneath its display, in tab order: play or
// pause, stop, mute (a check box: checked while the sound is off) and the
// volume. Owned by the player; `row` lays them out, for the player's layout.
struct PlayerControls {
    PlayerButton* playPause;
    QToolButton* stop;
    QToolButton* mute;
    QSlider* volume;
    QHBoxLayout* row;
};

// Makes the controls as children of `player`, named for tests and for
// assistive technology, with the texts that never change.
[[nodiscard]] PlayerControls makePlayerControls(QWidget* player);

// What the controls show follows from these alone.
struct ControlFacts {
    MediaPlayer::State state = MediaPlayer::State::Stopped;
    bool hasUrl = false;
    bool muted = false;
    int volume = 0;
};

// What each control shows for a set of facts.
struct ControlFaces {
    bool showsPause = false;      // the play button's picture and words are Pause's
    bool available = false;       // with nothing to play, Play says it can do nothing
    QString playPauseName;        // its tool tip and accessible name
    QString playPauseDescription; // what it would act on
    bool stopEnabled = false;
    bool muted = false; // the mute box checked, with the muted picture
    QString volumeTip;
    bool operator==(const ControlFaces&) const = default;
};
[[nodiscard]] ControlFaces controlFaces(const ControlFacts& facts);

// The buttons' pictures, taken from the style once and again when it
// changes. Each icon the style hands out is a new one, and Qt's pixmap cache
// keeps what is drawn from an icon under that icon's own key: an icon asked
// for at each state change would add its pictures to the cache at each
// repaint, a few KB a song, until the cache's 10 MB fill.
struct ControlIcons {
    QIcon play;
    QIcon pause;
    QIcon volume;
    QIcon muted;
    [[nodiscard]] static ControlIcons of(const QStyle* style);
};

// Shows `faces` on `controls`, with the pictures of `icons`.
void showControlFaces(const PlayerControls& controls, const ControlFaces& faces,
                      const ControlIcons& icons);
