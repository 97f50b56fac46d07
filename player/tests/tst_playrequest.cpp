// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "player/tests/mainwindowfixture.h"

#include "test_support/guitestmain.h"
#include <QListWidget>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <optional>

// Sends mouse and key input to a real main window and checks what a play request does to the
// settings store, the player's URL, the pointer and the focus. Qt Test calls init() before and
// cleanup() after every test function and every data row, so the window and the fakes behind m_f
// are new each time. A function ending in _data() fills the table that its namesake fetches one
// row at a time. Entries count from 0 but song files from 1, so row 6 is stored as "6" and plays
// 7.mp3.
class TestPlayRequest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void doubleClickPlays_data();
    void doubleClickPlays();
    void stepsComeInOrder();
    void enterPlaysOtherKeysDoNot_data();
    void enterPlaysOtherKeysDoNot();
    void singleClickAndArrowsOnlySelect();
    void pointerOnlyHints();
    void sameEntryTwice();
    void noSelectionDoesNothing();
    void refusedSettingsWriteStillPlays();
    void onlyTheLeftButtonChoosesAndPlays_data();
    void onlyTheLeftButtonChoosesAndPlays();
    void hourglassUntilPlayingOrFailed_data();
    void hourglassUntilPlayingOrFailed();

private:
    // A press, a release, then the second press and release of a double click.
    void doubleClick(int row) const {
        QWidget* viewport = m_f->window->list().viewport();
        // This click selects the row; the double click that follows is the request to play.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, rowRect(row).center());
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, rowRect(row).center());
    }
    // The rectangle is in viewport coordinates, so clicks built from it go to the viewport and not
    // to the list itself. It is asked for on each call and so follows the list when it scrolls.
    QRect rowRect(int row) const {
        return m_f->window->list().visualItemRect(m_f->window->list().item(row));
    }
    FakeMediaPlayer& player() const { return m_f->player(); }

    // Holds a fixture only between init() and cleanup(); the helpers above use it unchecked. Being
    // optional lets each test have a new one, though one TestPlayRequest object serves the whole
    // run.
    std::optional<MainWindowFixture> m_f;
};

void TestPlayRequest::init() {
    m_f.emplace();
    m_f->window->showModeless();
    // Without an active window QApplication::focusWidget() is null and the focus checks mean
    // nothing. A failure here makes Qt Test leave out the test function.
    QVERIFY(QTest::qWaitForWindowActive(m_f->window));
    // As the real player does, a stream is underway until a test moves it on.
    player().startState = MediaPlayer::State::Connecting;
}

void TestPlayRequest::cleanup() {
    // Runs after a failed test too, so its window and recorded calls cannot reach the next one.
    m_f.reset();
}

void TestPlayRequest::doubleClickPlays_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("url");
    // TUNVELO_HOST has to be a string literal, because it is joined to its neighbours at compile
    // time.
    const QString base = QStringLiteral("http://" TUNVELO_HOST "/Softwares/Tunvelo/live/");
    QTest::addRow("first") << 0 << QStringLiteral("0") << base + QStringLiteral("1.mp3");
    QTest::addRow("seventh") << 6 << QStringLiteral("6") << base + QStringLiteral("7.mp3");
    // Items 9 and 10 sit where the number grows from one digit to two: row 8 gives 9.mp3 and row 9
    // gives 10.mp3, so a padded or cut number would show.
    QTest::addRow("item 9") << 8 << QStringLiteral("8") << base + QStringLiteral("9.mp3");
    QTest::addRow("item 10") << 9 << QStringLiteral("9") << base + QStringLiteral("10.mp3");
    // This entry gets no special treatment: position 23 is stored and 24.mp3 is requested.
    QTest::addRow("separator line")
        << 23 << QStringLiteral("23") << base + QStringLiteral("24.mp3");
}

// The list position goes to the settings store, the item number into the URL.
void TestPlayRequest::doubleClickPlays() {
    QFETCH(int, row);
    QFETCH(QString, stored);
    QFETCH(QString, url);

    doubleClick(row);

    const FakeSettingsStore::Write expected{QStringLiteral("tunvelo"), QStringLiteral("Settings"),
                                            QStringLiteral("Channel"), stored};
    // Comparing the whole list also proves that there was one write only, so the first click of
    // the pair stored nothing.
    QCOMPARE(m_f->settings.writes, QList<FakeSettingsStore::Write>{expected});
    QCOMPARE(player().assignedUrls, QList<QUrl>{QUrl(url)});
    // The hourglass is still up because the start state set in init() keeps the new stream from
    // reaching Playing.
    QCOMPARE(m_f->window->mousePointer(), MousePointer::Hourglass);
    QCOMPARE(QApplication::focusWidget(), &player());
}

// The pointer turns and the value is stored before the player gets the URL;
// the focus moves to the player after it.
void TestPlayRequest::stepsComeInOrder() {
    // A failed check inside the lambda returns from the lambda alone. The flag then stays false
    // and stops the test below, as it also does when the signal never comes.
    bool checked = false;
    // The fake emits urlChanged from inside setUrl(), and the slot runs at once, so it sees the
    // window halfway through the request.
    connect(&player(), &MediaPlayer::urlChanged, this, [&] {
        QCOMPARE(m_f->window->mousePointer(), MousePointer::Hourglass);
        QCOMPARE(m_f->settings.writes.size(), 1);
        QVERIFY(QApplication::focusWidget() != &player());
        checked = true;
    });
    QListWidget& list = m_f->window->list();
    // One click selects row 3 and gives the list the focus without playing. The later move of the
    // focus to the player can then only come from Return.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, rowRect(3).center());
    QCOMPARE(QApplication::focusWidget(), &list);
    QTest::keyClick(&list, Qt::Key_Return);
    QVERIFY(checked);
    QCOMPARE(QApplication::focusWidget(), &player());
}

void TestPlayRequest::enterPlaysOtherKeysDoNot_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("plays");
    // Qt has separate codes for the main Return key and the keypad's Enter, so each needs its own
    // row.
    QTest::addRow("Return") << int(Qt::Key_Return) << true;
    QTest::addRow("keypad Enter") << int(Qt::Key_Enter) << true;
    // The remaining keys have uses of their own in a list, such as Home to move or a letter to
    // search, and none of them may count as a request.
    QTest::addRow("Space") << int(Qt::Key_Space) << false;
    QTest::addRow("letter") << int(Qt::Key_T) << false;
    QTest::addRow("Escape") << int(Qt::Key_Escape) << false;
    QTest::addRow("Home") << int(Qt::Key_Home) << false;
}

void TestPlayRequest::enterPlaysOtherKeysDoNot() {
    QFETCH(int, key);
    QFETCH(bool, plays);
    QListWidget& list = m_f->window->list();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, rowRect(4).center());
    // The click must have stored nothing, or a write found below could not be put down to the key.
    QVERIFY(m_f->settings.writes.isEmpty());

    QTest::keyClick(&list, static_cast<Qt::Key>(key));
    if (plays) {
        QCOMPARE(m_f->settings.writes.size(), 1);
        QCOMPARE(m_f->settings.writes.first().value, QStringLiteral("4"));
        QCOMPARE(player().assignedUrls.size(), 1);
        QVERIFY(player().assignedUrls.first().toString().endsWith(QStringLiteral("/5.mp3")));
    } else {
        QVERIFY(m_f->settings.writes.isEmpty());
        QVERIFY(player().assignedUrls.isEmpty());
        // Custom is the pointer at rest: the hourglass test pairs it with Qt::ArrowCursor.
        QCOMPARE(m_f->window->mousePointer(), MousePointer::Custom);
    }
}

void TestPlayRequest::singleClickAndArrowsOnlySelect() {
    QListWidget& list = m_f->window->list();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, rowRect(2).center());
    // From row 2 the two Down keys lead over row 3 to row 4.
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(list.currentRow(), 4);
    QVERIFY(m_f->settings.writes.isEmpty());
    QVERIFY(player().assignedUrls.isEmpty());
    // Each selection is a hint of the song to come, and only a hint.
    QStringList hints;
    for (const QUrl& url : player().preparedUrls)
        hints << url.fileName();
    // The click on row 2 gives 3.mp3 and the two keys give 4.mp3 and 5.mp3, one hint for each
    // entry passed and in that order.
    QCOMPARE(hints, QStringList({QStringLiteral("3.mp3"), QStringLiteral("4.mp3"),
                                 QStringLiteral("5.mp3")}));

    // Return plays the entry the arrows reached, not the one clicked: row 4, thus 5.mp3.
    QTest::keyClick(&list, Qt::Key_Return);
    QCOMPARE(m_f->settings.writes.last().value, QStringLiteral("4"));
    QVERIFY(player().assignedUrls.last().toString().endsWith(QStringLiteral("/5.mp3")));
}

// The pointer on an entry tells the player once per entry it moves onto,
// and none when it leaves the list; the list itself stays as it was: no
// selection, the same current entry and focus, the same picture.
void TestPlayRequest::pointerOnlyHints() {
    QListWidget& list = m_f->window->list();
    QWidget* viewport = list.viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, rowRect(1).center());
    // Parks the pointer at a known spot before the picture is taken. The test returns it there
    // before the second picture, so that a highlight under the pointer cannot make the two differ.
    QTest::mouseMove(viewport, QPoint(1, 1));
    const QImage before = list.grab().toImage();
    QWidget* focusBefore = QApplication::focusWidget();
    // Drops the hints that the click and the move above may have caused, so only the moves below
    // are counted.
    player().pointedUrls.clear();

    // The first two points lie in the same entry, row 4, and must give one hint together; rows 9
    // and 10 give one each.
    for (const QPoint point : {rowRect(4).center(), rowRect(4).topLeft() + QPoint(3, 1),
                               rowRect(9).center(), rowRect(10).center()})
        QTest::mouseMove(viewport, point);
    // The leave event is made by hand and delivered at once. It may live on the stack because
    // sendEvent() does not take ownership.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport, &leave);

    QStringList hints;
    // An empty URL is how the player is told that the pointer is on no entry.
    for (const QUrl& url : player().pointedUrls)
        hints << (url.isEmpty() ? QStringLiteral("none") : url.fileName());
    QCOMPARE(hints, QStringList({QStringLiteral("5.mp3"), QStringLiteral("10.mp3"),
                                 QStringLiteral("11.mp3"), QStringLiteral("none")}));
    QCOMPARE(list.selectedItems(), QList<QListWidgetItem*>({list.item(1)}));
    QCOMPARE(list.currentRow(), 1);
    QCOMPARE(QApplication::focusWidget(), focusBefore);
    QCOMPARE(player().preparedUrls.size(), 1); // the click's, no other
    QVERIFY(player().assignedUrls.isEmpty());
    QTest::mouseMove(viewport, QPoint(1, 1));
    QCOMPARE(list.grab().toImage(), before);
}

// Nothing compares with what the player already has: a second request for the
// same song writes and assigns again.
void TestPlayRequest::sameEntryTwice() {
    doubleClick(6);
    doubleClick(6);
    QCOMPARE(m_f->settings.writes.size(), 2);
    QCOMPARE(m_f->settings.writes[0], m_f->settings.writes[1]);
    // The fake records each assignment, even of an equal URL, so two entries mean that the window
    // asked twice.
    QCOMPARE(player().assignedUrls.size(), 2);
    QCOMPARE(player().assignedUrls[0], player().assignedUrls[1]);
}

// Tab to the list right after opening and Enter: no entry is chosen, so
// nothing is stored, nothing plays and the pointer stays as it was.
void TestPlayRequest::noSelectionDoesNothing() {
    // The starting point matters: the player has the focus when the window opens, and one Tab must
    // lead from it to the list.
    QCOMPARE(QApplication::focusWidget(), &player());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QListWidget& list = m_f->window->list();
    QCOMPARE(QApplication::focusWidget(), &list);
    QTest::keyClick(&list, Qt::Key_Return);
    QVERIFY(m_f->settings.writes.isEmpty());
    QVERIFY(player().assignedUrls.isEmpty());
    QCOMPARE(m_f->window->mousePointer(), MousePointer::Custom);
    // A request ends by moving the focus to the player, so focus still on the list shows that none
    // ran.
    QCOMPARE(QApplication::focusWidget(), &list);
}

// A refusing store returns false and records nothing, so the test can look only at the steps after
// the write: row 1 must still assign 2.mp3 and pass the focus on.
void TestPlayRequest::refusedSettingsWriteStillPlays() {
    m_f->settings.refuse = true;
    doubleClick(1);
    QCOMPARE(player().assignedUrls.size(), 1);
    QVERIFY(player().assignedUrls.first().toString().endsWith(QStringLiteral("/2.mp3")));
    QCOMPARE(QApplication::focusWidget(), &player());
}

void TestPlayRequest::onlyTheLeftButtonChoosesAndPlays_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("twice"); // a double click rather than a single one
    QTest::addColumn<int>("selectedAfter");
    // A count, not a flag: it is compared with the number of assigned URLs and of writes.
    QTest::addColumn<int>("plays");

    // Entry 2 is selected before each row.
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::addRow("left") << Qt::LeftButton << none << 5 << false << 5 << 0;
    QTest::addRow("left double") << Qt::LeftButton << none << 5 << true << 5 << 1;
    // The other buttons must leave the selection on entry 2, even with a double click on entry 5.
    QTest::addRow("right") << Qt::RightButton << none << 5 << false << 2 << 0;
    QTest::addRow("right double") << Qt::RightButton << none << 5 << true << 2 << 0;
    QTest::addRow("middle double") << Qt::MiddleButton << none << 5 << true << 2 << 0;
    // The value must have the column's exact type, and Qt::ControlModifier alone is the enum and
    // not the flags, hence the conversion. Ctrl+click can clear a selected entry in a Qt item
    // view; here entry 2 has to stay selected.
    QTest::addRow("Ctrl+left on the selected entry")
        << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier) << 2 << false << 2 << 0;
    QTest::addRow("Ctrl+left on another entry")
        << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier) << 5 << false << 5 << 0;
    // Ctrl does not hold a double click back: entry 2 stays selected and is played once.
    QTest::addRow("Ctrl+left double on the selected entry")
        << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier) << 2 << true << 2 << 1;
}

void TestPlayRequest::onlyTheLeftButtonChoosesAndPlays() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, row);
    QFETCH(bool, twice);
    QFETCH(int, selectedAfter);
    QFETCH(int, plays);
    QListWidget& list = m_f->window->list();
    QWindow* window = m_f->window->windowHandle();
    // The events below go to the window, so a point in the viewport has to be converted to window
    // coordinates.
    const auto at = [&](int r) {
        return list.viewport()->mapTo(m_f->window, rowRect(r).center());
    };
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at(2));
    QCOMPARE(list.selectedItems(), QList<QListWidgetItem*>{list.item(2)});

    // Sent to the QWindow, the input passes through Qt's own delivery, which finds the widget
    // under the point. That form of mouseDClick() sends both presses itself, so no single click
    // goes before it as in doubleClick().
    if (twice)
        QTest::mouseDClick(window, button, modifiers, at(row));
    else
        QTest::mouseClick(window, button, modifiers, at(row));
    QCOMPARE(list.selectedItems(), QList<QListWidgetItem*>{list.item(selectedAfter)});
    QCOMPARE(player().assignedUrls.size(), plays);
    QCOMPARE(m_f->settings.writes.size(), plays);
    // first() needs a list that is not empty; the size check above has already returned if a write
    // is lacking.
    if (plays)
        QCOMPARE(m_f->settings.writes.first().value, QString::number(row));
}

void TestPlayRequest::hourglassUntilPlayingOrFailed_data() {
    QTest::addColumn<MediaPlayer::State>("next");
    QTest::addColumn<MousePointer>("pointer");
    using S = MediaPlayer::State;
    // Buffering before the first sound is still waiting, so the hourglass stays.
    QTest::addRow("buffering") << S::Buffering << MousePointer::Hourglass;
    QTest::addRow("playing") << S::Playing << MousePointer::Custom;
    // A request that fails, or that the user stops or pauses, also ends the wait, and the arrow
    // must not depend on the song ever playing.
    QTest::addRow("failed") << S::Failed << MousePointer::Custom;
    QTest::addRow("stopped by the user") << S::Stopped << MousePointer::Custom;
    QTest::addRow("paused by the user") << S::Paused << MousePointer::Custom;
}

// The hourglass shows while a chosen song is on its way, then the arrow comes
// back; an underrun later does not bring the hourglass back, a new request does.
void TestPlayRequest::hourglassUntilPlayingOrFailed() {
    QFETCH(MediaPlayer::State, next);
    QFETCH(MousePointer, pointer);
    doubleClick(3);
    QCOMPARE(m_f->window->mousePointer(), MousePointer::Hourglass);
    // mousePointer() is the window's own value and cursor() is what Qt shows; both are checked so
    // that they cannot drift apart.
    QCOMPARE(m_f->window->cursor().shape(), Qt::WaitCursor);
    player().moveTo(next);
    QCOMPARE(m_f->window->mousePointer(), pointer);
    // In the "playing" row the state is already Playing, so the fake emits nothing and the pointer
    // must simply stay. In the other rows this is a real change.
    player().moveTo(MediaPlayer::State::Playing);
    QCOMPARE(m_f->window->mousePointer(), MousePointer::Custom);
    QCOMPARE(m_f->window->cursor().shape(), Qt::ArrowCursor);
    // The same state that kept the hourglass up before Playing must leave the arrow alone after
    // it, so the state by itself does not decide the pointer.
    player().moveTo(MediaPlayer::State::Buffering);
    QCOMPARE(m_f->window->mousePointer(), MousePointer::Custom);

    // The stream is still at Buffering here, and the new request alone brings the hourglass back.
    doubleClick(4);
    QCOMPARE(m_f->window->mousePointer(), MousePointer::Hourglass);
}

TUNVELO_GUI_TEST_MAIN(TestPlayRequest)

#include "tst_playrequest.moc"
