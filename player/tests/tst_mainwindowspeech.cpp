// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window with the real player widget (over a fake engine), as the
// keyboard and assistive technology meet it: the tab order through the
// player's controls to the list and back, each entry described by its
// place, and the song a play request names for the player.

#include "platform/linux/media/gstmediaplayer.h"
#include "platform/linux/media/tests/fakeplaybackengine.h"
#include "player/mainwindow.h"
#include "test_support/fakes.h"
#include "test_support/guitestmain.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QTest>

namespace {

class FakeEnginePlayers final : public MediaPlayerFactory {
public:
    MediaPlayer* create(const MediaPlayerSettings& settings, QWidget* parent) override {
        auto made = std::make_unique<FakePlaybackEngine>();
        engine = made.get();
        return new GstMediaPlayer(std::move(made), settings, parent);
    }
    FakePlaybackEngine* engine = nullptr;
};

} // namespace

class TestMainWindowSpeech : public QObject {
    Q_OBJECT

    FakeEnginePlayers m_players;
    FakeSettingsStore m_settings;
    QPointer<MainWindow> m_window;

    QStringList tabWalk(Qt::Key key, int steps) const {
        QStringList names;
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key,
                            key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            names << QApplication::focusWidget()->objectName();
        }
        return names;
    }

private Q_SLOTS:
    void init() {
        m_window = new MainWindow(m_players, m_settings, QStringLiteral("tunvelo"));
        m_window->showModeless();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }
    void cleanup() { delete m_window; }

    // Player first, then the list: Tab leads from the player through its
    // controls (Play included while it has nothing to play; Stop, which
    // cannot act, is left out) to the list and round; Shift+Tab from the
    // player goes back to the list.
    void tabLeadsThroughThePlayerToTheList() {
        const QString player = QStringLiteral("TunveloPlayer");
        QCOMPARE(QApplication::focusWidget()->objectName(), player);
        QCOMPARE(tabWalk(Qt::Key_Tab, 5),
                 (QStringList{QStringLiteral("playPauseButton"), QStringLiteral("muteButton"),
                              QStringLiteral("volumeSlider"), QStringLiteral("List1"), player}));
        QCOMPARE(tabWalk(Qt::Key_Backtab, 2),
                 (QStringList{QStringLiteral("List1"), QStringLiteral("volumeSlider")}));

        // With a song, Stop joins; the focus is back on the player after the request.
        m_window->list().setCurrentRow(2);
        m_window->requestPlay();
        QCOMPARE(QApplication::focusWidget()->objectName(), player);
        QCOMPARE(tabWalk(Qt::Key_Tab, 6),
                 (QStringList{QStringLiteral("playPauseButton"), QStringLiteral("stopButton"),
                              QStringLiteral("muteButton"), QStringLiteral("volumeSlider"),
                              QStringLiteral("List1"), player}));
    }

    void entriesSayWhereTheyStand_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("place");
        QTest::addRow("first") << 0 << QStringLiteral("1 of 24");
        QTest::addRow("third") << 2 << QStringLiteral("3 of 24");
        QTest::addRow("the separator, last") << 23 << QStringLiteral("24 of 24");
    }
    void entriesSayWhereTheyStand() {
        QFETCH(int, row);
        QFETCH(QString, place);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&m_window->list());
        QAccessibleInterface* entry = list->tableInterface()->cellAt(row, 0);
        QCOMPARE(entry->text(QAccessible::Name), m_window->list().item(row)->text());
        QCOMPARE(entry->text(QAccessible::Description), place);
    }

    // The player names the song by its line in the list, whatever the stream's tags.
    void aPlayRequestNamesTheSong() {
        m_window->list().setCurrentRow(1);
        m_window->requestPlay();
        Q_EMIT m_players.engine->titleChanged(QStringLiteral("Song 2"));
        Q_EMIT m_players.engine->stateChanged(MediaPlayer::State::Playing);
        QAccessibleInterface* player = QAccessible::queryAccessibleInterface(&m_window->player());
        const QString line = m_window->list().item(1)->text();
        QTRY_COMPARE(player->text(QAccessible::Description), QStringLiteral("Playing, ") + line);

        // A song asked for otherwise (MPRIS) has no line: the stream's title then.
        m_window->player().setUrl(QUrl(QStringLiteral("http://h.example/a/5.mp3")));
        Q_EMIT m_players.engine->titleChanged(QStringLiteral("Song 5"));
        QTRY_COMPARE(player->text(QAccessible::Description), QStringLiteral("Connecting…, Song 5"));
    }
};

TUNVELO_GUI_TEST_MAIN(TestMainWindowSpeech)
#include "tst_mainwindowspeech.moc"
