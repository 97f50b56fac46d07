// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What each of the player's controls shows, by what the player is doing.

#include "platform/linux/media/playercontrols.h"

#include <QTest>

// Rows pair a player state and whether a song is chosen with the faces expected of the controls.
// The test passes these facts to controlFaces() as plain values and compares the returned fields,
// so no widget is built.
Q_DECLARE_METATYPE(MediaPlayer::State)

class TestPlayerControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void facesFollowTheFacts_data() {
        QTest::addColumn<MediaPlayer::State>("state");
        QTest::addColumn<bool>("hasUrl");
        QTest::addColumn<bool>("showsPause");
        // The rows give bare literals for the text columns; Qt Test stores those as QString, so
        // the columns must have that type.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("stopEnabled");
        using S = MediaPlayer::State;
        const QString nothing = QStringLiteral("Nothing to play: choose a song in the list");
        QTest::addRow("nothing chosen")
            << S::Stopped << false << false << "Play" << nothing << false;
        // Stop stays enabled though nothing plays: in these rows it depends on having a song, not
        // on the state.
        QTest::addRow("stopped") << S::Stopped << true << false << "Play"
                                 << "Stopped" << true;
        // Connecting and Buffering are under way: Pause acts on them.
        QTest::addRow("connecting") << S::Connecting << true << true << "Pause"
                                    << "Playing" << true;
        QTest::addRow("buffering") << S::Buffering << true << true << "Pause"
                                   << "Playing" << true;
        QTest::addRow("playing") << S::Playing << true << true << "Pause"
                                 << "Playing" << true;
        QTest::addRow("paused") << S::Paused << true << false << "Play"
                                << "Paused" << true;
        // A failure has no wording of its own here; Failed and Finished read like Stopped and
        // offer Play again.
        QTest::addRow("failed") << S::Failed << true << false << "Play"
                                << "Stopped" << true;
        QTest::addRow("finished") << S::Finished << true << false << "Play"
                                  << "Stopped" << true;
    }
    void facesFollowTheFacts() {
        QFETCH(MediaPlayer::State, state);
        QFETCH(bool, hasUrl);
        QFETCH(bool, showsPause);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(bool, stopEnabled);
        // Each row runs twice, because muting may change only the muted field: the volume tip
        // still gives 35 with the sound off.
        for (const bool muted : {false, true}) {
            // The facts are filled by position, and hasUrl and muted are both bool, so swapping
            // them would still compile.
            const ControlFaces faces = controlFaces({state, hasUrl, muted, 35});
            QCOMPARE(faces.showsPause, showsPause);
            // Availability has no column of its own, since it must equal hasUrl in every state.
            QCOMPARE(faces.available, hasUrl);
            QCOMPARE(faces.playPauseName, name);
            QCOMPARE(faces.playPauseDescription, description);
            QCOMPARE(faces.stopEnabled, stopEnabled);
            QCOMPARE(faces.muted, muted);
            QCOMPARE(faces.volumeTip, QStringLiteral("Volume: 35"));
        }
    }
};

QTEST_GUILESS_MAIN(TestPlayerControls)
#include "tst_playercontrols.moc"
