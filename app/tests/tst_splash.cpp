// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/splashwindow.h"
#include "platform/windowing/labelcontrol.h"

#include "test_support/guitestmain.h"
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

// Stands in for the main window: counts the hand-overs.
struct HandOverProbe {
    int count = 0;
    // Only timerHandsOver() starts this clock, so atMs is of use in that test alone.
    QElapsedTimer sinceLoad;
    qint64 atMs = -1;
    // The callback captures the probe's address, so the probe must outlive the splash and stay
    // where it is. The tests declare it first for that reason.
    std::function<void()> callback() {
        return [this] {
            ++count;
            atMs = sinceLoad.elapsed();
        };
    }
};

} // namespace

// Each test makes its own probe and splash. Where the splash is shown it lives on the heap behind
// a QPointer, because it deletes itself after closing; the pointer turning null is the proof that
// it closed.
class TestSplash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowSettings();
    void noticeFitsOneLine();
    void timerHandsOver();
    void clickHandsOverAtOnce_data();
    void clickHandsOverAtOnce();
    void clickOnNoticeDoesNothing();
    void keysDoNothing();
    void timerAndClickTogetherHandOverOnce();
    void closedByTheSystemNeverHandsOver();
};

void TestSplash::windowSettings() {
    HandOverProbe probe;
    SplashWindow splash(probe.callback());
    // 4470 by 2985 twips at 15 to the pixel.
    QCOMPARE(splash.size(), QSize(298, 199));
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(splash.windowTitle(), QStringLiteral("Tunvelo Startup"));
    QVERIFY(splash.testAttribute(Qt::WA_QuitOnClose));
    QCOMPARE(splash.timer().interval(), SplashWindow::delayMs);
    QCOMPARE(SplashWindow::delayMs, 1259);
    QCOMPARE(splash.timer().timerType(), Qt::PreciseTimer);
    QVERIFY(splash.timer().isActive());
    auto* notice = splash.findChild<LabelControl*>(QStringLiteral("Label1"));
    QVERIFY(notice);
    // From 2760, 3135 and 495 twips; the bottom lies at 217, below the window's height of 199.
    QCOMPARE(notice->geometry(), QRect(0, 184, 209, 33));
}

// The rights notice names the year and the holder on one line that fits the
// label and shows above the window's bottom edge.
void TestSplash::noticeFitsOneLine() {
    HandOverProbe probe;
    SplashWindow splash(probe.callback());
    auto* notice = splash.findChild<LabelControl*>(QStringLiteral("Label1"));
    const QFontMetrics metrics(notice->font());
    QVERIFY(notice->text().contains(QStringLiteral("2026")));
    // The label's width is 209 pixels; wider text would not fit on its line.
    QVERIFY2(metrics.horizontalAdvance(notice->text()) <= notice->width(),
             qPrintable(notice->text()));
    // 9.75 points times 96/72.
    QCOMPARE(notice->font().pixelSize(), 13);
    // Between the label's top at 184 and the window's bottom edge at 199 there are 15 pixels, and
    // the part of the text above the baseline must fit into them.
    QVERIFY(metrics.ascent() <= splash.height() - notice->y());
}

void TestSplash::timerHandsOver() {
    HandOverProbe probe;
    // Started before the splash is built, because the constructor already starts the timer; a
    // later start would make the measured delay too short.
    probe.sinceLoad.start();
    QPointer<SplashWindow> splash = new SplashWindow(probe.callback());
    splash->showModeless();
    QTRY_COMPARE_WITH_TIMEOUT(probe.count, 1, 5000);
    // The window goes away through a deferred deletion, so the event loop has to run before the
    // pointer turns null.
    QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), 1000);
    // Not before the delay; a generous upper bound only catches a hang.
    QVERIFY2(probe.atMs >= SplashWindow::delayMs - 5, qPrintable(QString::number(probe.atMs)));
    QVERIFY2(probe.atMs < 4000, qPrintable(QString::number(probe.atMs)));
}

// The notice covers x 0 to 208 from y 184 down, so 250, 190 lies beside it and 20, 183 on the last
// row above it. The banner is 297 pixels wide in a window of 298, which leaves column 297
// unpainted but still clickable.
void TestSplash::clickHandsOverAtOnce_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addRow("middle") << QPoint(150, 100);
    QTest::addRow("top-left corner") << QPoint(0, 0);
    QTest::addRow("right of the notice") << QPoint(250, 190);
    QTest::addRow("above the notice") << QPoint(20, 183);
    QTest::addRow("the uncovered last column") << QPoint(297, 50);
}

void TestSplash::clickHandsOverAtOnce() {
    QFETCH(QPoint, point);
    HandOverProbe probe;
    QPointer<SplashWindow> splash = new SplashWindow(probe.callback());
    splash->showModeless();
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    QTest::mouseClick(splash->windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
    // Checked without waiting: the hand-over happens while the click is delivered, long before the
    // timer is due.
    QCOMPARE(probe.count, 1);
    QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), 1000);
    // No timer event follows.
    QTest::qWait(SplashWindow::delayMs + 200);
    // The wait ran past the full delay, so a timer left running would have raised the count to 2.
    QCOMPARE(probe.count, 1);
}

void TestSplash::clickOnNoticeDoesNothing() {
    HandOverProbe probe;
    QPointer<SplashWindow> splash = new SplashWindow(probe.callback());
    splash->showModeless();
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    // The notice's first pixel, a point inside, and its last column on the window's bottom row.
    for (const QPoint point : {QPoint(0, 184), QPoint(100, 190), QPoint(208, 198)})
        QTest::mouseClick(splash->windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
    QCOMPARE(probe.count, 0);
    // The ignored clicks must not have stopped the timer, which still hands over by itself
    // afterwards.
    QVERIFY(splash->timer().isActive());
    QTRY_COMPARE_WITH_TIMEOUT(probe.count, 1, 5000);
}

void TestSplash::keysDoNothing() {
    HandOverProbe probe;
    QPointer<SplashWindow> splash = new SplashWindow(probe.callback());
    splash->showModeless();
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space, Qt::Key_A})
        QTest::keyClick(splash->windowHandle(), key);
    QCOMPARE(probe.count, 0);
    // The pointer is tested first, since a splash that had closed would have left it null.
    QVERIFY(splash && splash->isVisible());
    // Nothing has closed the splash, so the test deletes it; its timer is a child and goes with
    // it, before the probe does.
    delete splash;
}

void TestSplash::timerAndClickTogetherHandOverOnce() {
    HandOverProbe probe;
    QPointer<SplashWindow> splash = new SplashWindow(probe.callback());
    splash->showModeless();
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    // The timer's event and the click's wait in the same queue.
    splash->timer().start(0);
    // The splash gets the click while a timer event is already due. Whichever is handled first
    // must stop the other from counting.
    QTest::mouseClick(splash->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    QTest::qWait(50);
    QCOMPARE(probe.count, 1);
    QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), 1000);
}

void TestSplash::closedByTheSystemNeverHandsOver() {
    HandOverProbe probe;
    QPointer<SplashWindow> splash = new SplashWindow(probe.callback());
    splash->showModeless();
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    // Closes the window without going through handOver(), as a window manager would. The timer
    // dies with the splash, so the callback must not run even after the delay has passed.
    QVERIFY(splash->close());
    QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), 1000);
    QTest::qWait(SplashWindow::delayMs + 200);
    QCOMPARE(probe.count, 0);
}

TUNVELO_GUI_TEST_MAIN(TestSplash)

#include "tst_splash.moc"
