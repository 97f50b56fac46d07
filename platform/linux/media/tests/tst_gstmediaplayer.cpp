// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The player widget over a fake engine: settings, status line, display,
// controls, keys and focus.

#include "platform/linux/media/gstmediaplayer.h"
#include "platform/linux/media/tests/fakeplaybackengine.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

namespace {
// The last path segment matters: until a title tag arrives, the display is expected to show
// "7.mp3", taken from this URL.
const QUrl kSong(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/7.mp3"));
// Both sides of every icon comparison are drawn at this size, and SquareIconStyle fills squares of
// the same size, so the pixels can match exactly.
constexpr QSize kIconSize(20, 20);

// QIcon has no comparison of its own, so icons are drawn to pixels first. Two separate icons with
// the same drawing then count as equal; whether they are the same icon is a question for
// cacheKey().
QImage picture(const QIcon& icon) {
    return icon.pixmap(kIconSize).toImage();
}

// A style whose media icons are plain squares of one colour each.
class SquareIconStyle : public QProxyStyle {
public:
    // Each call builds a new QIcon with a cache key of its own, so results of this style can be
    // compared through picture() but not by key. Pixmaps outside the table, such as the one for
    // Stop, come from the base style.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override {
        static const QHash<StandardPixmap, Qt::GlobalColor> colours{
            {SP_MediaPlay, Qt::green},
            {SP_MediaPause, Qt::red},
            {SP_MediaVolume, Qt::blue},
            {SP_MediaVolumeMuted, Qt::yellow}};
        if (!colours.contains(icon))
            return QProxyStyle::standardIcon(icon, option, widget);
        QPixmap square(kIconSize);
        square.fill(colours.value(icon));
        return QIcon(square);
    }
};
} // namespace

// Each test drives a player of its own from two sides: through the widget (calls, clicks, keys)
// and through signals emitted by hand on the fake engine. It then checks what reached the engine
// and what the widget shows. Most checks follow an emit directly, without running the event loop,
// so the player has to react within the signal.
class TestGstMediaPlayer : public QObject {
    Q_OBJECT

    struct Fixture {
        // Not owned: the player holds the engine, so this pointer is valid only as long as
        // `player` is.
        FakePlaybackEngine* engine;
        std::unique_ptr<GstMediaPlayer> player;
    };

    // The player gets its embedded size but stays hidden. Tests that depend on visibility, focus
    // or a finished layout call show() themselves.
    static Fixture make(const MediaPlayerSettings& settings = {}) {
        auto engine = std::make_unique<FakePlaybackEngine>();
        // Taken before the move below, which leaves `engine` null.
        FakePlaybackEngine* raw = engine.get();
        auto player = std::make_unique<GstMediaPlayer>(std::move(engine), settings);
        player->resize(328, 201);
        return {raw, std::move(player)};
    }

    // Finds a control by object name and type, at any depth. A wrong name or type ends the whole
    // test program, so callers use the result without a null check. Renaming a control in the
    // player therefore means renaming it here too.
    template <typename T> static T* child(QWidget* player, const char* name) {
        auto* w = player->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }

    // Counts only visible boxes: one that was closed but still exists as a widget does not matter.
    static bool anyMessageBox() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible())
                return true;
        return false;
    }

private Q_SLOTS:
    void storedConfigurationReachesTheEngine() {
        MediaPlayerSettings settings; // the embedding window's values
        auto f = make(settings);
        // The player counts volume in percent, the engine as a fraction: the default 50 arrives as
        // 0.5, and the 80 set below as 0.8.
        QCOMPARE(f.engine->volume, 0.5);
        QCOMPARE(f.engine->muted, false);
        QVERIFY(f.engine->opened.isEmpty()); // empty URL: nothing loads
        QCOMPARE(f.player->state(), MediaPlayer::State::Stopped);
        QCOMPARE(child<QSlider>(f.player.get(), "volumeSlider")->value(), 50);
        QCOMPARE(f.player->contextMenuPolicy(), Qt::PreventContextMenu);
        QCOMPARE(f.player->sizeHint(), QSize(328, 201));

        settings.volume = 80;
        settings.mute = true;
        // With a URL in the settings, construction alone opens the song; no setUrl() or play()
        // follows.
        settings.url = kSong.toString();
        auto g = make(settings);
        QCOMPARE(g.engine->volume, 0.8);
        QVERIFY(g.engine->muted);
        QCOMPARE(g.engine->opened, QList<QUrl>{kSong});
        QVERIFY(child<QToolButton>(g.player.get(), "muteButton")->isChecked());
    }

    void setUrlOpensAtOnceWithAutoStart() {
        auto f = make();
        QSignalSpy urls(f.player.get(), &MediaPlayer::urlChanged);
        f.player->setUrl(kSong);
        QCOMPARE(f.engine->opened, QList<QUrl>{kSong});
        QCOMPARE(f.player->url(), kSong);
        QCOMPARE(urls.count(), 1);
        QCOMPARE(f.player->state(), MediaPlayer::State::Connecting);
        QCOMPARE(f.player->statusText(), QStringLiteral("Connecting…"));

        const QUrl other(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/8.mp3"));
        // A second URL replaces the first while that one is still connecting; the caller need not
        // stop the player in between.
        f.player->setUrl(other);
        QCOMPARE(f.engine->opened.last(), other);
    }

    // With autoStart off, setUrl() only remembers the URL: the engine's list stays empty until
    // play() hands it over.
    void withoutAutoStartNothingPlaysUntilPlay() {
        MediaPlayerSettings settings;
        settings.autoStart = false;
        auto f = make(settings);
        f.player->setUrl(kSong);
        QVERIFY(f.engine->opened.isEmpty());
        QCOMPARE(f.player->state(), MediaPlayer::State::Stopped);
        f.player->play();
        QCOMPARE(f.engine->opened, QList<QUrl>{kSong});
    }

    // Buffering and Failed have no row here because the state alone does not decide their text:
    // one needs a percentage, the other the kind of failure. Both have tests of their own below.
    void statusLineSaysWhatHappens_data() {
        QTest::addColumn<MediaPlayer::State>("state");
        QTest::addColumn<QString>("text");
        QTest::addRow("connecting")
            << MediaPlayer::State::Connecting << QStringLiteral("Connecting…");
        QTest::addRow("playing") << MediaPlayer::State::Playing << QStringLiteral("Playing");
        QTest::addRow("paused") << MediaPlayer::State::Paused << QStringLiteral("Paused");
        QTest::addRow("stopped") << MediaPlayer::State::Stopped << QStringLiteral("Stopped");
        QTest::addRow("finished") << MediaPlayer::State::Finished << QStringLiteral("Finished");
    }
    void statusLineSaysWhatHappens() {
        QFETCH(MediaPlayer::State, state);
        QFETCH(QString, text);
        auto f = make();
        f.player->setUrl(kSong);
        QSignalSpy states(f.player.get(), &MediaPlayer::stateChanged);
        Q_EMIT f.engine->stateChanged(state);
        QCOMPARE(f.player->state(), state);
        QCOMPARE(f.player->statusText(), text);
        auto* status = child<QLabel>(f.player.get(), "statusLabel");
        QCOMPARE(status->text(), text);
        // QLabel's default format guesses whether a text is markup; plain text shows every
        // character as it is.
        QCOMPARE(status->textFormat(), Qt::PlainText);
    }

    void bufferingShowsItsPercentage() {
        auto f = make();
        f.player->setUrl(kSong);
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Playing);
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Buffering);
        // The number comes in a signal after the state change, so the status line has to be
        // rebuilt on progress as well as on a new state. The return to Playing must then drop the
        // percentage.
        Q_EMIT f.engine->bufferingProgress(42);
        QCOMPARE(f.player->statusText(), QStringLiteral("Buffering 42 %"));
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Playing);
        QCOMPARE(f.player->statusText(), QStringLiteral("Playing"));
    }

    // Each row ties a kind of failure to the words the user reads. The same words must be passed
    // on by playbackFailed, so a change of wording affects both.
    void failuresAreWordsWithoutDialogs_data() {
        QTest::addColumn<PlaybackEngine::Failure>("failure");
        QTest::addColumn<QString>("text");
        using F = PlaybackEngine::Failure;
        QTest::addRow("unknown host") << F::HostNotFound << QStringLiteral("Server not found");
        QTest::addRow("refused") << F::ConnectionRefused << QStringLiteral("Connection refused");
        QTest::addRow("404") << F::NotFound << QStringLiteral("Song not found on the server");
        QTest::addRow("5xx") << F::ServerError << QStringLiteral("Server error");
        QTest::addRow("html") << F::NotMp3 << QStringLiteral("Not an MP3 stream");
        QTest::addRow("dropped") << F::ConnectionLost << QStringLiteral("Connection lost");
    }
    void failuresAreWordsWithoutDialogs() {
        QFETCH(PlaybackEngine::Failure, failure);
        QFETCH(QString, text);
        auto f = make();
        f.player->show();
        f.player->setUrl(kSong);
        QSignalSpy failed(f.player.get(), &MediaPlayer::playbackFailed);
        // The failure comes before the Failed state, so the state change must not overwrite the
        // words already chosen. The detail must not show up in them, and the pair of signals must
        // give one playbackFailed, not two.
        Q_EMIT f.engine->failed(failure, QStringLiteral("detail for the log"));
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Failed);
        QCOMPARE(f.player->state(), MediaPlayer::State::Failed);
        QCOMPARE(f.player->statusText(), text);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), text);
        // Lets a dialog that was only queued appear, so that the check below does not pass just
        // because it came too early.
        QCoreApplication::processEvents();
        QVERIFY(!anyMessageBox());
    }

    // While a song that broke off is retried, the status line says so in
    // plain words and Pause stays offered; Play after a failure asks the
    // engine to go on where the song stopped, after a stop it starts afresh.
    void reconnectingAndPlayAfterAFailure() {
        auto f = make();
        f.player->setUrl(kSong);
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Playing);
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Connecting);
        // The number of the attempt is not part of the status text.
        Q_EMIT f.engine->reconnecting(3);
        QCOMPARE(f.player->statusText(), QStringLiteral("Reconnecting…"));
        Q_EMIT f.engine->waitingForNetwork();
        QCOMPARE(f.player->statusText(), QStringLiteral("Waiting for the network…"));
        // The play/pause button takes its picture from isActive(), so an active state here is what
        // keeps Pause on offer during the outage.
        QVERIFY(MediaPlayer::isActive(f.player->state()));
        // Play while the song is being tried: the engine tries at once,
        // nothing is opened afresh.
        const qsizetype openedBefore = f.engine->opened.size();
        f.player->play();
        QCOMPARE(f.engine->triesNow, 1);
        QCOMPARE(f.engine->opened.size(), openedBefore);

        // Now the engine has given up, and play() must take another path than above: a reopen,
        // which counts in `reopens` and adds nothing to `opened`.
        Q_EMIT f.engine->failed(PlaybackEngine::Failure::ServerError, QStringLiteral("503"));
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Failed);
        const qsizetype opened = f.engine->opened.size();
        f.player->play();
        QCOMPARE(f.engine->reopens, 1);
        QCOMPARE(f.engine->opened.size(), opened);

        // Stopping forgets the failure. The two counters tell the ways of starting apart:
        // `reopens` stays at 1 from before, while `opened` grows by one.
        f.player->stop();
        f.player->play();
        QCOMPARE(f.engine->reopens, 1);
        QCOMPARE(f.engine->opened.size(), opened + 1);
    }

    void errorDialogOnlyWhenEnabled() {
        MediaPlayerSettings settings;
        settings.enableErrorDialogs = true;
        auto f = make(settings);
        f.player->show();
        f.player->setUrl(kSong);
        // No state change follows: the failure signal alone has to bring up the dialog. A box run
        // with exec() directly from that signal would keep this emit from returning, and the test
        // would hang here.
        Q_EMIT f.engine->failed(PlaybackEngine::Failure::NotFound, {});
        // Retries while events run, since the box may appear only after the emit has returned.
        QTRY_VERIFY(anyMessageBox());
        // Closes the box, which would otherwise stay visible and count in anyMessageBox().
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                w->close();
    }

    void displayShowsTitleElseFileNameAsPlainText() {
        auto f = make();
        f.player->setUrl(kSong);
        auto* title = child<QLabel>(f.player.get(), "titleLabel");
        QCOMPARE(title->text(), QStringLiteral("7.mp3"));
        QSignalSpy titles(f.player.get(), &MediaPlayer::streamTitleChanged);
        const QString markup = QStringLiteral("<b>Teej</b> <img src=x>");
        Q_EMIT f.engine->titleChanged(markup);
        QCOMPARE(f.player->streamTitle(), markup);
        QCOMPARE(titles.count(), 1);
        QCOMPARE(title->textFormat(), Qt::PlainText);
        // Only the start is compared, because the label may shorten a title that is too wide for
        // it.
        QVERIFY(title->text().startsWith(QStringLiteral("<b>")));
        // The tooltip shows the same text, not rendered markup.
        QTextDocument tooltip;
        // A tooltip that looks like HTML is rendered as HTML, so the title must be escaped in it.
        // Parsing it as a tooltip would be and reading back the plain text undoes the escaping:
        // "&lt;b&gt;" becomes "<b>" again, whereas unescaped tags would vanish.
        tooltip.setHtml(title->toolTip());
        QCOMPARE(tooltip.toPlainText(), markup);
        // A new URL drops the old title.
        f.player->setUrl(QUrl(QStringLiteral("http://h.example/a/9.mp3")));
        QVERIFY(f.player->streamTitle().isEmpty());
        QCOMPARE(title->text(), QStringLiteral("9.mp3"));
    }

    // Tags may hold line breaks and any length: the title stays one line and
    // the tooltip a few lines at most, while streamTitle() keeps the tag as is.
    void titleStaysOneLineAndTooltipShort_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("shown");
        // A run of white space, whatever its mix, shrinks to one space: the three characters
        // "\r\n\t" before "one" count as a single gap.
        QTest::addRow("line breaks and tabs")
            << QStringLiteral("Teej\n  song\r\n\tone") << QStringLiteral("Teej song one");
        // A control character inside the text becomes a space, while the one at the end leaves
        // nothing behind.
        QTest::addRow("control characters")
            << QStringLiteral("Teej\x01song\x7f") << QStringLiteral("Teej song");
        QTest::addRow("10 KB") << QString(10240, QLatin1Char('x')) << QString(10240, u'x');
        // A character outside the BMP right at the cut is not split.
        QTest::addRow("surrogate at the cut")
            << QString(198, u'a') + QStringLiteral("\U0001F3B5tail")
            << QString(198, u'a') + QStringLiteral("\U0001F3B5tail");
    }

    void titleStaysOneLineAndTooltipShort() {
        QFETCH(QString, tag);
        QFETCH(QString, shown);
        auto f = make();
        f.player->setUrl(kSong);
        auto* title = child<QLabel>(f.player.get(), "titleLabel");
        Q_EMIT f.engine->titleChanged(tag);
        QCOMPARE(f.player->streamTitle(), tag);
        QVERIFY(!title->text().contains(QLatin1Char('\n')));
        // Measured with the label's own font, so even the 10 KB title must have been shortened to
        // the label's width.
        QVERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= title->width());
        // endsWith() gives 0 or 1, used here as the number of characters to drop. The ellipsis
        // goes if there is one, and what is left must be the start of the cleaned text.
        QVERIFY(shown.startsWith(title->text().chopped(title->text().endsWith(QChar(0x2026)))));
        QTextDocument tooltip;
        tooltip.setHtml(title->toolTip());
        const QString tip = tooltip.toPlainText();
        // The limit counts UTF-16 units and includes the ellipsis: of 10240 "x", at most 199
        // remain in front of it.
        QVERIFY2(tip.size() <= 200, qPrintable(QString::number(tip.size())));
        // Either the whole cleaned text, or a beginning of it followed by an ellipsis; nothing may
        // be lost in the middle.
        QVERIFY(tip == shown || (tip.endsWith(QChar(0x2026)) && shown.startsWith(tip.chopped(1))));
        // Looks at the unit before the ellipsis. In the surrogate row the note takes units 198 and
        // 199, so a plain cut after 199 units would keep its first half at index 198, which is
        // size 200 minus 2. The cut has to fall before the note.
        QVERIFY(!tip.at(tip.size() - 2).isHighSurrogate());
    }

    void elapsedTimeFollowsThePosition() {
        auto f = make();
        f.player->setUrl(kSong);
        // 83,400 ms are 83 whole seconds, 60 + 23, shown as 1:23; the remaining 400 ms are
        // dropped, not rounded.
        f.engine->position = 83'400;
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Playing);
        auto* elapsed = child<QLabel>(f.player.get(), "elapsedLabel");
        // Waits, because the label need not be refreshed at the moment of the signal. After stop()
        // below there is no wait: the reset to 0:00 must be immediate.
        QTRY_COMPARE(elapsed->text(), QStringLiteral("1:23"));
        QCOMPARE(f.player->positionMs(), 83'400);
        f.player->stop();
        QCOMPARE(elapsed->text(), QStringLiteral("0:00"));
    }

    // The default play count is one, so the end of the song must not open it again: the single
    // entry in `opened` is the one from setUrl().
    void playCountOnePlaysOnceThenSaysFinished() {
        auto f = make();
        f.player->setUrl(kSong);
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Playing);
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Finished);
        QCOMPARE(f.engine->opened.size(), 1);
        QCOMPARE(f.player->state(), MediaPlayer::State::Finished);
        QCOMPARE(f.player->statusText(), QStringLiteral("Finished"));
    }

    void playCountTwoPlaysTwice() {
        MediaPlayerSettings settings;
        settings.playCount = 2;
        auto f = make(settings);
        f.player->setUrl(kSong);
        // The first end uses up one of the two plays and opens the song again, making two entries.
        // The second end finds no play left, so the list stays at two and the player stays in
        // Finished.
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Finished);
        QCOMPARE(f.engine->opened.size(), 2);
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Finished);
        QCOMPARE(f.engine->opened.size(), 2);
        QCOMPARE(f.player->state(), MediaPlayer::State::Finished);
    }

    void buttonsWork() {
        auto f = make();
        f.player->show();
        f.player->setUrl(kSong);
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Playing);
        auto* playPause = child<QToolButton>(f.player.get(), "playPauseButton");
        // The tooltip names what a click will do, not the current state: "Pause" while playing,
        // "Play" while paused.
        QCOMPARE(playPause->toolTip(), QStringLiteral("Pause"));
        QTest::mouseClick(playPause, Qt::LeftButton);
        QVERIFY(f.engine->paused);
        QCOMPARE(f.player->statusText(), QStringLiteral("Paused"));
        QCOMPARE(playPause->toolTip(), QStringLiteral("Play"));
        QTest::mouseClick(playPause, Qt::LeftButton);
        QVERIFY(!f.engine->paused);

        QTest::mouseClick(child<QToolButton>(f.player.get(), "muteButton"), Qt::LeftButton);
        QVERIFY(f.engine->muted);
        QVERIFY(f.player->isMuted());

        QSignalSpy volumes(f.player.get(), &MediaPlayer::volumeChanged);
        // Setting the slider stands for dragging it. One volumeChanged is expected, so the player
        // and its slider must not keep passing the change back to each other.
        child<QSlider>(f.player.get(), "volumeSlider")->setValue(30);
        QCOMPARE(f.player->volume(), 30);
        QCOMPARE(f.engine->volume, 0.3);
        QCOMPARE(volumes.count(), 1);

        // Compared as a difference, so that stops made during the earlier steps do not matter.
        const int stopsBefore = f.engine->stops;
        QTest::mouseClick(child<QToolButton>(f.player.get(), "stopButton"), Qt::LeftButton);
        QCOMPARE(f.engine->stops, stopsBefore + 1);
        QCOMPARE(f.player->state(), MediaPlayer::State::Stopped);
        // Play after stop starts the same URL afresh.
        QTest::mouseClick(playPause, Qt::LeftButton);
        // One entry from setUrl() and one from this click; pausing and resuming above opened
        // nothing.
        QCOMPARE(f.engine->opened.size(), 2);
        QCOMPARE(f.engine->opened.last(), kSong);
    }

    // Whatever the state, the buttons show the style's picture for it, and
    // the same icon each time: Qt's pixmap cache keeps what is drawn from an
    // icon under that icon's key, so a new icon at each change would add
    // pictures to the cache with every song.
    void buttonsShowOneIconPerPicture_data() {
        // Every row must include at least one active and one inactive state, or only one of the
        // two play/pause pictures would appear and the final count of four icons would fail.
        QTest::addColumn<QList<MediaPlayer::State>>("states");
        using S = MediaPlayer::State;
        QTest::addRow("play, pause, stop")
            << QList<S>{S::Connecting, S::Playing, S::Paused, S::Playing, S::Stopped};
        QTest::addRow("outage and retry")
            << QList<S>{S::Connecting, S::Playing,    S::Buffering, S::Connecting,
                        S::Failed,     S::Connecting, S::Playing};
        QTest::addRow("song after song")
            << QList<S>{S::Connecting, S::Playing, S::Finished,   S::Connecting,
                        S::Failed,     S::Stopped, S::Connecting, S::Playing};
    }
    void buttonsShowOneIconPerPicture() {
        QFETCH(QList<MediaPlayer::State>, states);
        auto f = make();
        f.player->show();
        f.player->setUrl(kSong);
        auto* playPause = child<QToolButton>(f.player.get(), "playPauseButton");
        auto* mute = child<QToolButton>(f.player.get(), "muteButton");
        QStyle* style = f.player->style();
        const QImage play = picture(style->standardIcon(QStyle::SP_MediaPlay));
        const QImage pause = picture(style->standardIcon(QStyle::SP_MediaPause));
        const QImage volume = picture(style->standardIcon(QStyle::SP_MediaVolume));
        const QImage muted = picture(style->standardIcon(QStyle::SP_MediaVolumeMuted));
        // If the style drew both pictures of a pair alike, the comparisons below could not tell a
        // wrong icon from a right one.
        QVERIFY(play != pause && volume != muted);

        QHash<qint64, QImage> iconsSeen; // by cache key
        // Checks the picture, then files the icon under its cache key. A known key must still
        // stand for the same picture, and a new key makes the map grow, which the count at the end
        // notices.
        auto look = [&](QToolButton* button, const QImage& expected) {
            const QIcon icon = button->icon();
            QCOMPARE(picture(icon), expected);
            const auto seen = iconsSeen.constFind(icon.cacheKey());
            if (seen == iconsSeen.cend())
                iconsSeen.insert(icon.cacheKey(), expected);
            else
                QCOMPARE(seen.value(), expected);
        };
        // Repeats the same states: icons made anew at each change would bring new keys in every
        // round, while kept ones add none after the first.
        for (int round = 0; round < 3; ++round) {
            for (const MediaPlayer::State state : states) {
                Q_EMIT f.engine->stateChanged(state);
                look(playPause, MediaPlayer::isActive(state) ? pause : play);
                look(mute, f.player->isMuted() ? muted : volume);
                // Switching at every step brings both sound pictures into play.
                f.player->setMuted(!f.player->isMuted());
                look(mute, f.player->isMuted() ? muted : volume);
                // The value really changes at each step: from the default 50 to 40, then 60, 40
                // and so on. A volume change must leave the play/pause icon alone.
                f.player->setVolume(f.player->volume() == 40 ? 60 : 40);
                look(playPause, MediaPlayer::isActive(state) ? pause : play);
                f.player->repaint();
                // A failed QCOMPARE inside look() returns only from the lambda, so the loops have
                // to be left here.
                if (QTest::currentTestFailed())
                    return;
            }
        }
        // Play, pause, volume and muted: one icon each, however many changes came before.
        QCOMPARE(iconsSeen.size(), 4);
    }

    // A new style brings its own pictures to the buttons.
    void buttonsFollowANewStyle() {
        // setStyle() does not take ownership, so the style has to outlive the player that uses it.
        SquareIconStyle squares;
        auto f = make();
        f.player->show();
        f.player->setUrl(kSong);
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Playing);
        auto* playPause = child<QToolButton>(f.player.get(), "playPauseButton");
        auto* mute = child<QToolButton>(f.player.get(), "muteButton");
        // QWidget::setStyle() does not reach child widgets, so the player itself must give its
        // buttons new icons from its new style. No state change follows before the first checks:
        // the change of style alone has to be enough.
        f.player->setStyle(&squares);
        QCOMPARE(picture(playPause->icon()),
                 picture(squares.standardIcon(QStyle::SP_MediaPause, nullptr, nullptr)));
        QCOMPARE(picture(mute->icon()),
                 picture(squares.standardIcon(QStyle::SP_MediaVolume, nullptr, nullptr)));
        // Moves both buttons to their other picture, which shows that the icons not on display at
        // the time of the switch were replaced as well.
        f.player->setMuted(true);
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Paused);
        QCOMPARE(picture(playPause->icon()),
                 picture(squares.standardIcon(QStyle::SP_MediaPlay, nullptr, nullptr)));
        QCOMPARE(picture(mute->icon()),
                 picture(squares.standardIcon(QStyle::SP_MediaVolumeMuted, nullptr, nullptr)));
        f.player.reset(); // before the style it uses
    }

    void everyControlHasTooltipAndAccessibleName() {
        auto f = make();
        for (const char* name : {"playPauseButton", "stopButton", "muteButton", "volumeSlider"}) {
            auto* w = child<QWidget>(f.player.get(), name);
            // The control's name serves as the failure message, since the loop would otherwise not
            // tell which control failed.
            QVERIFY2(!w->toolTip().isEmpty(), name);
            QVERIFY2(!w->accessibleName().isEmpty(), name);
        }
    }

    void controlsFitTheEmbeddedSize() {
        auto f = make();
        f.player->show();
        // Visibility and geometry are read only once the window is exposed, when its layout has
        // been applied.
        QVERIFY(QTest::qWaitForWindowExposed(f.player.get()));
        const QRect area = f.player->rect();
        for (const char* name : {"display", "statusLabel", "playPauseButton", "stopButton",
                                 "muteButton", "volumeSlider"}) {
            auto* w = child<QWidget>(f.player.get(), name);
            QVERIFY2(w->isVisible(), name);
            // A control's own position is relative to its parent, which may be a container inside
            // the player; mapTo() gives it in the player's coordinates, those of `area`.
            const QRect r(w->mapTo(f.player.get(), QPoint(0, 0)), w->size());
            QVERIFY2(area.contains(r), name);
            // Lying inside the area is not enough: a crowded layout could fit a control in by
            // squeezing it below the height it needs.
            QVERIFY2(r.height() >= w->minimumSizeHint().height(), name);
        }
        QVERIFY(child<QWidget>(f.player.get(), "display")->height() >= 80);
    }

    void keysWorkWhenTheComponentHasFocus() {
        auto f = make();
        f.player->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.player.get()));
        f.player->activateWindow();
        f.player->setFocus();
        // Focus needs an active window, and the window system may grant that later, so this waits
        // instead of checking once.
        QTRY_VERIFY(f.player->hasFocus());
        f.player->setUrl(kSong);
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Playing);

        QTest::keyClick(f.player.get(), Qt::Key_Space);
        QVERIFY(f.engine->paused);
        QTest::keyClick(f.player.get(), Qt::Key_Space);
        QVERIFY(!f.engine->paused);
        QTest::keyClick(f.player.get(), Qt::Key_M);
        QVERIFY(f.player->isMuted());
        QTest::keyClick(f.player.get(), Qt::Key_M);
        QVERIFY(!f.player->isMuted());

        // Tab walks through the controls; M still mutes from any of them.
        QStringList order;
        for (int i = 0; i < 4; ++i) {
            // Each key goes to the widget that has the focus at that moment. The first Tab starts
            // from the player itself, so four of them end on the slider.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order,
                 (QStringList{QStringLiteral("playPauseButton"), QStringLiteral("stopButton"),
                              QStringLiteral("muteButton"), QStringLiteral("volumeSlider")}));
        // The focus is still on the slider, so this M is pressed there and not on the player.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_M);
        QVERIFY(f.player->isMuted());
    }

    // What a screen reader reads: each label's name is its whole text (the
    // title unelided, without markup), its description what the text is.
    // (The offscreen platform has no accessibility bridge, so the events are
    // checked over AT-SPI by e2e_screenreader.)
    void screenReaderReadsTheDisplay() {
        auto f = make();
        f.player->show();
        // Asks for the interface anew at each call. Qt owns the interfaces it returns, so nothing
        // is deleted here.
        const auto read = [&f](const char* name, QAccessible::Text text) {
            return QAccessible::queryAccessibleInterface(child<QWidget>(f.player.get(), name))
                ->text(text);
        };
        f.player->setUrl(kSong);
        // Twenty times 21 characters, less the trailing space, makes 419: far too wide for the
        // label, with markup and an ampersand that must be read out literally.
        const QString title = QStringLiteral("<b>Teej</b> & Dohari ").repeated(20).trimmed();
        Q_EMIT f.engine->titleChanged(title);
        // Makes sure the label really is shortened; otherwise the next check could not show that
        // the full title is read instead of the visible text.
        QVERIFY(child<QLabel>(f.player.get(), "titleLabel")->text() != title); // elided
        QCOMPARE(read("titleLabel", QAccessible::Name), title);
        QCOMPARE(read("titleLabel", QAccessible::Description), QStringLiteral("Title"));
        QCOMPARE(read("sourceLabel", QAccessible::Name), QStringLiteral("7.mp3"));
        QCOMPARE(read("elapsedLabel", QAccessible::Name), QStringLiteral("0:00"));
        QCOMPARE(read("elapsedLabel", QAccessible::Description), QStringLiteral("Elapsed time"));

        auto* status = child<QLabel>(f.player.get(), "statusLabel");
        // Kept across the state changes below, so the later reads show that the name follows the
        // label's current text.
        QAccessibleInterface* statusLine = QAccessible::queryAccessibleInterface(status);
        // A label, read as it shows; what is spoken goes through its notification.
        QCOMPARE(statusLine->role(), QAccessible::StaticText);
        QCOMPARE(statusLine->text(QAccessible::Description), QStringLiteral("Status"));

        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Playing);
        QCOMPARE(statusLine->text(QAccessible::Name), QStringLiteral("Playing"));
        // The name is the action the button offers, the description the state the player is in.
        QCOMPARE(read("playPauseButton", QAccessible::Name), QStringLiteral("Pause"));
        QCOMPARE(read("playPauseButton", QAccessible::Description), QStringLiteral("Playing"));

        Q_EMIT f.engine->failed(PlaybackEngine::Failure::NotFound, QStringLiteral("404"));
        Q_EMIT f.engine->stateChanged(MediaPlayer::State::Failed);
        QCOMPARE(statusLine->text(QAccessible::Name),
                 QStringLiteral("Song not found on the server"));
        // After a failure the button says only that nothing plays; the reason is left to the
        // status line.
        QCOMPARE(read("playPauseButton", QAccessible::Description), QStringLiteral("Stopped"));
    }
};

// Creates the QApplication that widgets need and runs the private slots as tests. Q_OBJECT is used
// in a .cpp here, so the moc output has to be included after the class.
QTEST_MAIN(TestGstMediaPlayer)
#include "tst_gstmediaplayer.moc"
