// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/splashwindow.h"
#include "app/tunveloapp.h"
#include "test_support/fakes.h"

#include "test_support/guitestmain.h"
#include <QListWidget>
#include <QPointer>
#include <QTest>

namespace {

// Compared whole with what the fake launcher records, so a change in the path or the final slash
// fails the test too. TUNVELO_HOST is joined at compile time and must therefore be a string
// literal.
const QString productPage = QStringLiteral("Explorer http://" TUNVELO_HOST "/Tunvelo/");

// The program's state when another launch asks it to come to the front.
enum class Before { SplashShowing, MainBehindAbout, MainMinimised, MainClosedAboutOpen };

// Counts visible windows only, because a closed one can stay among the top-level widgets until it
// is deleted. A minimised window still counts, as Qt keeps isVisible() true for it.
QList<MainWindow*> mainWindows() {
    QList<MainWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<MainWindow*>(widget); main && main->isVisible())
            windows.append(main);
    }
    return windows;
}

// The same filter as in mainWindows(): a hidden or closed About window is not counted.
QList<AboutWindow*> aboutWindows() {
    QList<AboutWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* about = qobject_cast<AboutWindow*>(widget); about && about->isVisible())
            windows.append(about);
    }
    return windows;
}

} // namespace

// The windows wired together as the program runs them, over fakes.
class TestTunveloApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each test function and each data row, so no window
    // or recorded launch carries over from one to the next.
    void init();
    void cleanup();

    void splashHandsOverToTheMainWindow();
    void bannerOpensOneAboutWindow();
    void aboutWindowReopensAfresh();
    void smileyOpensTheProductPage();
    void aboutOutlivesTheMainWindow();
    void activationBringsUpTheProgram_data();
    void activationBringsUpTheProgram();

private:
    MainWindow* openMainWindow();

    // The app keeps references to the factory and the settings store, so the fakes are made before
    // it and deleted after it.
    FakeMediaPlayerFactory* m_players = nullptr;
    FakeSettingsStore* m_settings = nullptr;
    FakeLauncher* m_launcher = nullptr;
    TunveloApp* m_app = nullptr;
};

void TestTunveloApp::init() {
    m_players = new FakeMediaPlayerFactory;
    m_settings = new FakeSettingsStore;
    m_launcher = new FakeLauncher;
    m_app = new TunveloApp(*m_players, *m_settings, *m_launcher, QStringLiteral("tunvelo"));
}

void TestTunveloApp::cleanup() {
    // The windows go first, while the app and the fakes they use still exist. The app's QPointer
    // to the splash then reads null, so its destructor does not delete that window a second time.
    // topLevelWidgets() returns a list of its own, which the deletions do not change.
    for (QWidget* widget : QApplication::topLevelWidgets())
        delete widget;
    delete m_app;
    delete m_launcher;
    delete m_settings;
    delete m_players;
}

// Starts the program and waits for the splash to hand over.
MainWindow* TestTunveloApp::openMainWindow() {
    m_app->start();
    // No click is sent: the splash has to hand over by itself within 5 seconds. QVERIFY cannot be
    // used in a function that returns a value, so a failure goes back as null and each caller
    // checks it.
    if (!QTest::qWaitFor([this] { return m_app->mainWindow().loaded() != nullptr; }, 5000))
        return nullptr;
    MainWindow* main = m_app->mainWindow().loaded();
    return QTest::qWaitForWindowExposed(main) ? main : nullptr;
}

void TestTunveloApp::splashHandsOverToTheMainWindow() {
    m_app->start();
    // The splash is the one window that start() makes, so it comes first. On an empty list
    // value(0) gives null, which the check below reports instead of crashing.
    auto* splash = qobject_cast<SplashWindow*>(QApplication::topLevelWidgets().value(0));
    QVERIFY(splash);
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    // The main window is not made before the hand-over.
    QVERIFY(!m_app->mainWindow().loaded());
    // Reads null once the splash is deleted, which a plain pointer could not show.
    QPointer<SplashWindow> guard(splash);
    QTest::mouseClick(splash->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    // Checked without waiting: the main window must be up by the time the click has been handled.
    // The splash may be deleted later, from the event loop, hence the QTRY further down.
    QVERIFY(m_app->mainWindow().loaded());
    QVERIFY(m_app->mainWindow().loaded()->isVisible());
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(m_app->mainWindow().loaded()->list().count(), 24);
}

void TestTunveloApp::bannerOpensOneAboutWindow() {
    MainWindow* main = openMainWindow();
    QVERIFY(main);
    // The first click opens the window; the second and third must find it open and add none.
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(main->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
        QCOMPARE(aboutWindows().size(), 1);
    }
    // The visible window is the one the slot holds, and the banner starts no outside program.
    QCOMPARE(aboutWindows().first(), m_app->aboutWindow().loaded());
    QVERIFY(m_launcher->commandLines.isEmpty());
}

void TestTunveloApp::aboutWindowReopensAfresh() {
    MainWindow* main = openMainWindow();
    QVERIFY(main);
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    QPointer<AboutWindow> first = m_app->aboutWindow().loaded();
    QVERIFY(first);
    // A size unlike the initial one, so that a window reused or remembered would show up in the
    // size check at the end.
    first->resize(900, 300);
    first->close();
    // The first window has to be gone before the next click, so that what opens then can only be a
    // new one.
    QTRY_VERIFY(first.isNull());

    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    AboutWindow* second = m_app->aboutWindow().loaded();
    QVERIFY(second);
    QVERIFY(second->isVisible());
    // 714 by 159 is the size of a fresh window; 900 by 300 here would mean that the resize had
    // survived the close.
    QCOMPARE(second->size(), QSize(714, 159));
    QCOMPARE(aboutWindows().size(), 1);
}

void TestTunveloApp::smileyOpensTheProductPage() {
    MainWindow* main = openMainWindow();
    QVERIFY(main);
    // Unlike the banner, the smiley does not fold repeated clicks together: three clicks make
    // three launches, each recorded with window style 0.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(main->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(456, 300));
    QCOMPARE(m_launcher->commandLines, (QStringList{productPage, productPage, productPage}));
    QCOMPARE(m_launcher->windowStyles, (QList<int>{0, 0, 0}));
    QCOMPARE(aboutWindows().size(), 0);
}

void TestTunveloApp::aboutOutlivesTheMainWindow() {
    QPointer<MainWindow> main = openMainWindow();
    QVERIFY(main);
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    QPointer<AboutWindow> about = m_app->aboutWindow().loaded();
    main->close();
    QTRY_VERIFY(main.isNull());
    QVERIFY(about && about->isVisible());
    // This spot on the About window leads to the root of the site, not to the product page. It
    // still works with the main window gone because the links object belongs to the app.
    QTest::mouseClick(about->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(410, 152));
    QCOMPARE(m_launcher->commandLines,
             QStringList{QStringLiteral("Explorer http://" TUNVELO_HOST "/")});
}

void TestTunveloApp::activationBringsUpTheProgram_data() {
    QTest::addColumn<Before>("before");
    // Each row names the state to set up before activate() is called; the test function reads it
    // back with QFETCH.
    QTest::addRow("splash showing") << Before::SplashShowing;
    QTest::addRow("main window behind the About window") << Before::MainBehindAbout;
    QTest::addRow("main window minimised") << Before::MainMinimised;
    QTest::addRow("main window closed, About window open") << Before::MainClosedAboutOpen;
}

void TestTunveloApp::activationBringsUpTheProgram() {
    QFETCH(Before, before);
    // Handled apart from the other rows, since openMainWindow() would wait until the splash is
    // gone.
    if (before == Before::SplashShowing) {
        m_app->start();
        auto* splash = qobject_cast<SplashWindow*>(QApplication::topLevelWidgets().value(0));
        QVERIFY(QTest::qWaitForWindowExposed(splash));
        m_app->activate();
        // The splash comes to the front; the main window still waits for the
        // hand-over, and then comes once.
        QVERIFY(!m_app->mainWindow().loaded());
        // The window system grants activation in its own time, so the active window is polled for.
        QTRY_COMPARE(QApplication::activeWindow(), splash);
        QTest::mouseClick(splash->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
        // One window, not two: the earlier activate() must not have queued a main window of its
        // own.
        QTRY_COMPARE(mainWindows().size(), 1);
        return;
    }

    QPointer<MainWindow> main = openMainWindow();
    QVERIFY(main);
    // The remaining rows all start with the About window open in front, which is already the whole
    // set-up for MainBehindAbout.
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    QPointer<AboutWindow> about = m_app->aboutWindow().loaded();
    QVERIFY(about);
    // Wait until the About window is really active; otherwise the last activation check could pass
    // without activate() having done anything.
    QTRY_COMPARE(QApplication::activeWindow(), about.data());
    if (before == Before::MainMinimised) {
        main->showMinimized();
        QTRY_VERIFY(main->isMinimized());
    } else if (before == Before::MainClosedAboutOpen) {
        main->close();
        QTRY_VERIFY(main.isNull());
    }

    m_app->activate();
    MainWindow* shown = m_app->mainWindow().loaded();
    // In the closed row `main` reads null and `shown` does not, so the comparison below is false
    // with false; in the other two rows it is true with true.
    QVERIFY(shown);
    // The same window while it is open; one built afresh once it was closed.
    QCOMPARE(shown == main.data(), before != Before::MainClosedAboutOpen);
    QCOMPARE(mainWindows(), QList<MainWindow*>{shown});
    QVERIFY(!shown->isMinimized());
    QTRY_COMPARE(QApplication::activeWindow(), shown);
    // The About window stays open throughout, and is still the same one.
    QCOMPARE(aboutWindows(), QList<AboutWindow*>{about.data()});
}

TUNVELO_GUI_TEST_MAIN(TestTunveloApp)

#include "tst_tunveloapp.moc"
