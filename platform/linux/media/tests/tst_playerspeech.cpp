// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a listener hears of the player over a fake engine: which statuses are
// announced and with what words, how the player describes itself, the keys
// it answers, Play unavailable with nothing to play, the mute box's name and
// state. The offscreen platform has no accessibility bridge: announcements
// are read from the status line's announced() (e2e_orca has the real screen
// reader speak them).

#include "platform/linux/media/gstmediaplayer.h"
#include "platform/linux/media/statusline.h"
#include "platform/linux/media/tests/fakeplaybackengine.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QToolButton>

namespace {

const QUrl kSong(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/7.mp3"));
const QString kSongName = QStringLiteral("Badal Pari");
const QUrl kOtherSong(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/9.mp3"));
const QString kOtherName = QStringLiteral("Mela Jana Niske Buhari");

} // namespace

class TestPlayerSpeech : public QObject {
    Q_OBJECT

    struct Fixture {
        FakePlaybackEngine* engine;
        std::unique_ptr<GstMediaPlayer> player;
    };

    // What the status line's notification said, oldest first.
    QStringList m_spoken;

    // A player on the screen with the focus, as the main window leaves it.
    Fixture make() {
        auto engine = std::make_unique<FakePlaybackEngine>();
        FakePlaybackEngine* raw = engine.get();
        auto player = std::make_unique<GstMediaPlayer>(std::move(engine), MediaPlayerSettings{});
        player->resize(328, 201);
        player->show();
        player->activateWindow();
        player->setFocus();
        if (!QTest::qWaitForWindowActive(player.get()))
            qFatal("the player did not become active");
        m_spoken.clear();
        QObject::connect(child<StatusLine>(player.get(), "statusLabel"), &StatusLine::announced,
                         player.get(), [this](const QString& spoken) { m_spoken << spoken; });
        return {raw, std::move(player)};
    }

    template <typename T> static T* child(QWidget* player, const char* name) {
        auto* w = player->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }

    static QAccessibleInterface* accessible(QWidget* widget) {
        return QAccessible::queryAccessibleInterface(widget);
    }

    static void waitSettled() {
        QTest::qWait(StatusLine::kSettleMs + 150); // past the settling time, for what is not said
    }

private Q_SLOTS:
    void whichChangesAreSpoken_data() {
        QTest::addColumn<std::optional<StatusKind>>("previous"); // none: a new song
        QTest::addColumn<StatusKind>("next");
        QTest::addColumn<bool>("spoken");
        using K = StatusKind;
        using O = std::optional<StatusKind>;
        QTest::addRow("a song asked for") << O(K::Ready) << K::Connecting << true;
        QTest::addRow("buffering begins") << O(K::Connecting) << K::Buffering << true;
        QTest::addRow("another percentage") << O(K::Buffering) << K::Buffering << false;
        QTest::addRow("sound") << O(K::Buffering) << K::Playing << true;
        QTest::addRow("playing on") << O(K::Playing) << K::Playing << false;
        QTest::addRow("paused") << O(K::Playing) << K::Paused << true;
        QTest::addRow("stopped") << O(K::Playing) << K::Stopped << true;
        QTest::addRow("finished") << O(K::Playing) << K::Finished << true;
        QTest::addRow("broke off") << O(K::Playing) << K::Reconnecting << true;
        QTest::addRow("another attempt") << O(K::Reconnecting) << K::Reconnecting << false;
        QTest::addRow("no network") << O(K::Reconnecting) << K::WaitingForNetwork << true;
        QTest::addRow("a failure") << O(K::Connecting) << K::Failed << true;
        QTest::addRow("a failure again") << O(K::Failed) << K::Failed << true;
        QTest::addRow("ready says nothing happened") << O(K::Stopped) << K::Ready << false;
        QTest::addRow("ready at start") << O(K::Ready) << K::Ready << false;
        // A new song's first status is news, whatever the last song's was.
        QTest::addRow("a new song plays") << O() << K::Playing << true;
        QTest::addRow("a new song connects") << O() << K::Connecting << true;
        QTest::addRow("a new song fails") << O() << K::Failed << true;
        QTest::addRow("nothing to play") << O() << K::Ready << false;
    }
    void whichChangesAreSpoken() {
        QFETCH(std::optional<StatusKind>, previous);
        QFETCH(StatusKind, next);
        QFETCH(bool, spoken);
        QCOMPARE(isSpoken(previous, next), spoken);
    }

    // A song's life as a listener hears it: each status once, as it
    // settles; a stutter of buffering inside one moment is not heard.
    void eachStatusIsHeardOnce() {
        auto f = make();
        f.player->setUrl(kSong);
        f.player->setSongName(kSongName);
        QTRY_COMPARE(m_spoken, QStringList{QStringLiteral("Connecting…")});

        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Buffering);
        Q_EMIT f.engine->bufferingProgress(30);
        QTRY_COMPARE(m_spoken.size(), 2);
        QCOMPARE(m_spoken.last(), QStringLiteral("Buffering 30 %"));
        Q_EMIT f.engine->bufferingProgress(60);
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Playing);
        QTRY_COMPARE(m_spoken.size(), 3);
        QCOMPARE(m_spoken.last(), QStringLiteral("Playing, Badal Pari"));

        // Running dry for a moment and playing on: nothing new.
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Buffering);
        Q_EMIT f.engine->bufferingProgress(10);
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Playing);
        waitSettled();
        QCOMPARE(m_spoken.size(), 3);

        // Broken off: reconnecting once over several attempts, then no network.
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Connecting);
        Q_EMIT f.engine->reconnecting(1);
        QTRY_COMPARE(m_spoken.size(), 4);
        Q_EMIT f.engine->reconnecting(2);
        Q_EMIT f.engine->waitingForNetwork();
        QTRY_COMPARE(m_spoken.size(), 5);

        // Every failure is heard, also the same one twice.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Q_EMIT f.engine->failed(PlaybackEngine::Failure::NotFound, QStringLiteral("404"));
            Q_EMIT f.engine->stateChanged(MediaPlayer::State::Failed);
            QTRY_COMPARE(m_spoken.size(), 6 + attempt);
            f.player->play(); // tries again: Connecting, at once replaced by the failure
        }
        Q_EMIT f.engine->failed(PlaybackEngine::Failure::NotFound, QStringLiteral("404"));
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Failed);
        QTRY_COMPARE(m_spoken.size(), 8);

        f.player->stop();
        QTRY_COMPARE(m_spoken.size(), 9);
        QCOMPARE(m_spoken,
                 (QStringList{
                     QStringLiteral("Connecting…"), QStringLiteral("Buffering 30 %"),
                     QStringLiteral("Playing, Badal Pari"), QStringLiteral("Reconnecting…"),
                     QStringLiteral("Waiting for the network…"),
                     QStringLiteral("Song not found on the server"),
                     QStringLiteral("Song not found on the server"),
                     QStringLiteral("Song not found on the server"), QStringLiteral("Stopped")}));
    }

    // Another song asked for while one plays or connects is heard once its
    // status holds, also in the words the last one's was heard in; within
    // it, nothing is said again.
    void aSwitchIsHeard_data() {
        QTest::addColumn<MediaPlayer::State>("before"); // the last song's, heard
        QTest::addColumn<bool>("sameSong");
        QTest::addColumn<MediaPlayer::State>("after"); // where the new one settles
        QTest::addColumn<QString>("heard");
        using S = MediaPlayer::State;
        const QString playsOther = QStringLiteral("Playing, ") + kOtherName;
        const QString connecting = QStringLiteral("Connecting…");
        QTest::addRow("playing, another plays") << S::Playing << false << S::Playing << playsOther;
        QTest::addRow("connecting, another plays")
            << S::Connecting << false << S::Playing << playsOther;
        QTest::addRow("playing, another connects")
            << S::Playing << false << S::Connecting << connecting;
        QTest::addRow("connecting, another connects")
            << S::Connecting << false << S::Connecting << connecting;
        QTest::addRow("playing, the same song afresh")
            << S::Playing << true << S::Playing << QStringLiteral("Playing, ") + kSongName;
    }
    void aSwitchIsHeard() {
        QFETCH(MediaPlayer::State, before);
        QFETCH(bool, sameSong);
        QFETCH(MediaPlayer::State, after);
        QFETCH(QString, heard);
        auto f = make();
        f.player->setUrl(kSong);
        f.player->setSongName(kSongName);
        if (before != MediaPlayer::State::Connecting)
            Q_EMIT f.engine->stateChanged(before);
        QTRY_COMPARE(m_spoken.size(), 1);
        QCOMPARE(m_spoken.last(), before == MediaPlayer::State::Playing
                                      ? QStringLiteral("Playing, ") + kSongName
                                      : QStringLiteral("Connecting…"));

        m_spoken.clear();
        f.player->setUrl(sameSong ? kSong : kOtherSong);
        f.player->setSongName(sameSong ? kSongName : kOtherName);
        // Playing at once: "Connecting…" did not hold long enough to be heard.
        if (after != MediaPlayer::State::Connecting)
            Q_EMIT f.engine->stateChanged(after);
        QTRY_COMPARE(m_spoken, QStringList{heard});
        // The description leaves a status just announced to the announcement.
        QCOMPARE(
            QAccessible::queryAccessibleInterface(f.player.get())->text(QAccessible::Description),
            sameSong ? kSongName : kOtherName);

        // Within the new song, a moment's buffering and on: nothing new.
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Buffering);
        Q_EMIT f.engine->stateChanged(after);
        waitSettled();
        QCOMPARE(m_spoken, QStringList{heard});
    }

    // What the player says of itself when a screen reader reads it (the
    // focus arrives): the status and the song, but a status being announced
    // (still to come, or just made) only by the announcement, so that it is
    // heard once.
    void thePlayerDescribesItself_data() {
        QTest::addColumn<QString>("songName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("heard");
        QTest::addRow("named by the list") << kSongName << QStringLiteral("Song 7") << kSongName;
        QTest::addRow("by the stream's title")
            << QString() << QStringLiteral("Song 7") << QStringLiteral("Song 7");
        QTest::addRow("by the file name") << QString() << QString() << QStringLiteral("7.mp3");
    }
    void thePlayerDescribesItself() {
        QFETCH(QString, songName);
        QFETCH(QString, title);
        QFETCH(QString, heard);
        auto f = make();
        QAccessibleInterface* player = accessible(f.player.get());
        QCOMPARE(player->text(QAccessible::Name), QStringLiteral("Media player"));
        QCOMPARE(player->text(QAccessible::Description), QStringLiteral("Ready, nothing to play"));

        f.player->setUrl(kSong);
        f.player->setSongName(songName);
        if (!title.isEmpty())
            Q_EMIT f.engine->titleChanged(title);
        QCOMPARE(player->text(QAccessible::Description), heard);
        QTRY_COMPARE(m_spoken, QStringList{QStringLiteral("Connecting…")});
        QCOMPARE(player->text(QAccessible::Description), heard); // just said
        QTRY_COMPARE(player->text(QAccessible::Description),
                     QStringLiteral("Connecting…, ") + heard);
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Playing);
        QTRY_COMPARE(player->text(QAccessible::Description), QStringLiteral("Playing, ") + heard);
    }

    // With nothing to play, Play stays where Tab finds it and says it can do
    // nothing; pressed, it says so again.
    void playIsUnavailableWithNothingToPlay() {
        auto f = make();
        auto* play = child<QToolButton>(f.player.get(), "playPauseButton");
        QAccessibleInterface* button = accessible(play);
        QVERIFY(play->isEnabled());
        QCOMPARE(play->focusPolicy(), Qt::StrongFocus);
        QVERIFY(button->state().disabled);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Play"));
        QCOMPARE(button->text(QAccessible::Description),
                 QStringLiteral("Nothing to play: choose a song in the list"));

        play->setFocus();
        QTest::keyClick(play, Qt::Key_Space);
        QCOMPARE(m_spoken,
                 QStringList{QStringLiteral("Nothing to play: choose a song in the list")});
        QVERIFY(f.engine->opened.isEmpty());

        f.player->setUrl(kSong);
        QVERIFY(!button->state().disabled);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Pause"));
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(f.engine->paused);
    }

    // The mute box has one name; its checked state is whether the sound is
    // off, whichever way it was turned off.
    void theMuteBoxSaysWhatItIs_data() {
        QTest::addColumn<int>("how");
        QTest::addRow("the box") << 0;
        QTest::addRow("setMuted, as MPRIS does") << 1;
        QTest::addRow("the M key") << 2;
    }
    void theMuteBoxSaysWhatItIs() {
        QFETCH(int, how);
        auto f = make();
        auto* mute = child<QToolButton>(f.player.get(), "muteButton");
        QAccessibleInterface* box = accessible(mute);
        const auto toggle = [&] {
            if (how == 0)
                mute->click();
            else if (how == 1)
                f.player->setMuted(!f.player->isMuted());
            else
                QTest::keyClick(f.player.get(), Qt::Key_M);
        };
        for (const bool muted : {true, false}) {
            toggle();
            QCOMPARE(f.player->isMuted(), muted);
            QCOMPARE(box->text(QAccessible::Name), QStringLiteral("Mute"));
            QCOMPARE(bool(box->state().checked), muted);
            QCOMPARE(mute->toolTip(), QStringLiteral("Mute"));
        }
        // Only the key at the player, where nothing with the focus changes, speaks.
        QCOMPARE(m_spoken, how == 2
                               ? (QStringList{QStringLiteral("Muted"), QStringLiteral("Sound on")})
                               : QStringList{});
    }

    // Where a play request leaves the focus, the keys a listener reaches for
    // act: Enter and Space play or pause, Up and Down the volume, said aloud.
    void keysAtThePlayer() {
        auto f = make();
        QTest::keyClick(f.player.get(), Qt::Key_Return);
        QCOMPARE(m_spoken,
                 QStringList{QStringLiteral("Nothing to play: choose a song in the list")});

        f.player->setUrl(kSong);
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Playing);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            const bool wasPaused = f.engine->paused;
            QTest::keyClick(f.player.get(), key);
            QCOMPARE(f.engine->paused, !wasPaused);
        }
        m_spoken.clear();
        QTest::keyClick(f.player.get(), Qt::Key_Up);
        QCOMPARE(f.player->volume(), 55);
        QTest::keyClick(f.player.get(), Qt::Key_Down);
        QTest::keyClick(f.player.get(), Qt::Key_Down);
        QCOMPARE(f.player->volume(), 45);
        QCOMPARE(m_spoken, (QStringList{QStringLiteral("Volume 55"), QStringLiteral("Volume 50"),
                                        QStringLiteral("Volume 45")}));

        // On the mute box, Enter and the arrows are not the player's: the
        // song plays on, the volume stays.
        auto* mute = child<QToolButton>(f.player.get(), "muteButton");
        mute->setFocus();
        f.player->play(); // on from the pause the keys above left
        QVERIFY(!f.engine->paused);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Up, Qt::Key_Down})
            QTest::keyClick(mute, key);
        QVERIFY(!f.engine->paused);
        QCOMPARE(f.player->volume(), 45);
    }
};

QTEST_MAIN(TestPlayerSpeech)
#include "tst_playerspeech.moc"
