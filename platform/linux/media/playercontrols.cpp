// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/playercontrols.h"

#include "platform/linux/media/playeraccessible.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

namespace {

// The player's words keep the player's context, where translators find them.
QString words(const char* text) {
    // The context must equal the one in the QT_TRANSLATE_NOOP marks, or the lookup finds no
    // translation and returns the English text. The lookup runs at each call.
    return QCoreApplication::translate("GstMediaPlayer", text);
}

template <typename Button = QToolButton>
Button* makeButton(const QString& objectName, QWidget* parent) {
    auto* button = new Button(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    // A tool button takes the focus by Tab alone by default; this adds taking it by a click.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

// Computes everything from the facts and touches no widget, so a result can be compared with an
// earlier one before anything is shown.
ControlFaces controlFaces(const ControlFacts& facts) {
    ControlFaces faces;
    faces.showsPause = MediaPlayer::isActive(facts.state);
    faces.available = facts.hasUrl;
    faces.playPauseName = faces.showsPause ? words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Pause"))
                                           : words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Play"));
    // The missing URL is tested first and outweighs the state: without one the description says
    // there is nothing to play, even where the name is Pause.
    if (!facts.hasUrl)
        faces.playPauseDescription = words(
            QT_TRANSLATE_NOOP("GstMediaPlayer", "Nothing to play: choose a song in the list"));
    else if (faces.showsPause)
        faces.playPauseDescription = words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Playing"));
    else if (facts.state == MediaPlayer::State::Paused)
        faces.playPauseDescription = words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Paused"));
    else
        faces.playPauseDescription = words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Stopped"));
    // Disabled in one case only: Stopped with no URL. Stopped with a URL, or Paused without one,
    // leaves it enabled.
    faces.stopEnabled = facts.state != MediaPlayer::State::Stopped || facts.hasUrl;
    faces.muted = facts.muted;
    // The number goes in after translation, so a translation may place %1 where its grammar needs
    // it. A volume of 35 gives "Volume: 35" in English.
    faces.volumeTip = words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Volume: %1")).arg(facts.volume);
    return faces;
}

ControlIcons ControlIcons::of(const QStyle* style) {
    // The order must follow the members of ControlIcons: play, pause, volume, muted. All four are
    // QIcon, so a swap would still compile.
    return {style->standardIcon(QStyle::SP_MediaPlay), style->standardIcon(QStyle::SP_MediaPause),
            style->standardIcon(QStyle::SP_MediaVolume),
            style->standardIcon(QStyle::SP_MediaVolumeMuted)};
}

void showControlFaces(const PlayerControls& controls, const ControlFaces& faces,
                      const ControlIcons& icons) {
    // This only sets a flag and keeps the button focusable, whereas setEnabled(false) on the stop
    // button below takes that one out of the tab order.
    controls.playPause->setAvailable(faces.available);
    controls.playPause->setIcon(faces.showsPause ? icons.pause : icons.play);
    controls.playPause->setToolTip(faces.playPauseName);
    controls.playPause->setAccessibleName(faces.playPauseName);
    controls.playPause->setAccessibleDescription(faces.playPauseDescription);
    controls.stop->setEnabled(faces.stopEnabled);
    // A changed value emits toggled() but not clicked(), which matters to whoever connects to this
    // button.
    controls.mute->setChecked(faces.muted);
    controls.mute->setIcon(faces.muted ? icons.muted : icons.volume);
    // One name whatever the state: the box is checked while the sound is off.
    controls.mute->setToolTip(words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Mute")));
    controls.mute->setAccessibleName(controls.mute->toolTip());
    // Replaces the plain "Volume" tip from makePlayerControls. The accessible name stays without
    // the number, since a slider reports its value separately.
    controls.volume->setToolTip(faces.volumeTip);
}

PlayerControls makePlayerControls(QWidget* player) {
    // Play/pause and mute leave this function without icon, tip or accessible name. These depend
    // on the state, so showControlFaces has to follow before the controls are of use.
    PlayerControls c{};
    c.playPause = makeButton<PlayerButton>(QStringLiteral("playPauseButton"), player);
    c.stop = makeButton(QStringLiteral("stopButton"), player);
    c.stop->setIcon(player->style()->standardIcon(QStyle::SP_MediaStop));
    c.stop->setToolTip(words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Stop")));
    c.stop->setAccessibleName(c.stop->toolTip());
    c.mute = makeButton(QStringLiteral("muteButton"), player);
    c.mute->setCheckable(true);

    c.volume = new QSlider(Qt::Horizontal, player);
    c.volume->setObjectName(QStringLiteral("volumeSlider"));
    c.volume->setRange(0, 100);
    c.volume->setSingleStep(5);
    c.volume->setPageStep(10);
    c.volume->setFocusPolicy(Qt::StrongFocus);
    c.volume->setToolTip(words(QT_TRANSLATE_NOOP("GstMediaPlayer", "Volume")));
    c.volume->setAccessibleName(c.volume->toolTip());

    // The row has no parent yet; it gets an owner once the caller adds it to the player's layout.
    c.row = new QHBoxLayout;
    c.row->setSpacing(2);
    c.row->addWidget(c.playPause);
    c.row->addWidget(c.stop);
    c.row->addSpacing(6);
    c.row->addWidget(c.mute);
    c.row->addWidget(c.volume, 1);

    // Each call puts the second widget right after the first, so the pairs have to be chained from
    // front to back.
    QWidget::setTabOrder(c.playPause, c.stop);
    QWidget::setTabOrder(c.stop, c.mute);
    QWidget::setTabOrder(c.mute, c.volume);
    return c;
}
