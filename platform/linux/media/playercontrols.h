// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class PlayerButton;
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
