// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/mediaplayer.h"
#include "platform/windowing/form.h"

#include <QString>

class MediaPlayerFactory;
class QListWidget;
class QListWidgetItem;
class SettingsStore;

// The player window: the song list beside the embedded media player, framed
// by pictures and bevel strips. A double click or Enter in the list plays the
// chosen song and records its list position in the settings store.
class MainWindow : public Form {
    Q_OBJECT
public:
    // `applicationName`: the name under which the settings store keeps this
    // program's values. Throws MediaEngineError when no player can be made.
    MainWindow(MediaPlayerFactory& players, SettingsStore& settings, QString applicationName,
               QWidget* parent = nullptr);

    [[nodiscard]] MediaPlayer& player() const { return *m_player; }
    [[nodiscard]] QListWidget& list() const { return *m_list; }

    // Plays the entry selected in the list; does nothing when none is. The
    // window shows the hourglass until the player plays or fails.
    void requestPlay();

Q_SIGNALS:
    // The banner picture was clicked or F1 pressed.
    void aboutRequested();
    // The smiley picture was clicked.
    void productPageRequested();
    // requestPlay handed the player the song with this item number, whose
    // catalogue line is `text`; the player has its URL already.
    void songRequested(int itemNumber, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls(MediaPlayerFactory& players);
    void settlePointer(MediaPlayer::State state);
    // Tells the player which song is selected, the likely next to play.
    void hintSelected();
    // Tells the player which entry the pointer is on (none: nullptr), a
    // weaker hint than the selection.
    void hintPointed(const QListWidgetItem* item);
    // Whether the entry's song plays offline, in words.
    [[nodiscard]] QString entryToolTip(const QListWidgetItem& item) const;

    SettingsStore& m_settings;
    QString m_applicationName;
    QListWidget* m_list = nullptr;
    MediaPlayer* m_player = nullptr;
    int m_pointedRow = -1; // the entry under the pointer, as last told to the player
};
