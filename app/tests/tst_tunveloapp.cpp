#include "fakes.h"
#include "splashwindow.h"
#include "tunveloapp.h"

#include "fonts.h"
#include <QListWidget>
#include <QPointer>
#include <QTest>

namespace {

const QString productPage = QStringLiteral("Explorer http://" TUNVELO_HOST "/Tunvelo/");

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
    void init();
    void cleanup();

    void splashHandsOverToTheMainWindow();
    void bannerOpensOneAboutWindow();
    void aboutWindowReopensAfresh();
    void smileyOpensTheProductPage();
    void aboutOutlivesTheMainWindow();

private:
    MainWindow* openMainWindow();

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
    if (!QTest::qWaitFor([this] { return m_app->mainWindow().loaded() != nullptr; }, 5000))
        return nullptr;
    MainWindow* main = m_app->mainWindow().loaded();
    return QTest::qWaitForWindowExposed(main) ? main : nullptr;
}

void TestTunveloApp::splashHandsOverToTheMainWindow() {
    m_app->start();
    auto* splash = qobject_cast<SplashWindow*>(QApplication::topLevelWidgets().value(0));
    QVERIFY(splash);
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    // The main window is not made before the hand-over.
    QVERIFY(!m_app->mainWindow().loaded());
    QPointer<SplashWindow> guard(splash);
    QTest::mouseClick(splash->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    QVERIFY(m_app->mainWindow().loaded());
    QVERIFY(m_app->mainWindow().loaded()->isVisible());
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(m_app->mainWindow().loaded()->list().count(), 24);
}

void TestTunveloApp::bannerOpensOneAboutWindow() {
    MainWindow* main = openMainWindow();
    QVERIFY(main);
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(main->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
        QCOMPARE(aboutWindows().size(), 1);
    }
    QCOMPARE(aboutWindows().first(), m_app->aboutWindow().loaded());
    QVERIFY(m_launcher->commandLines.isEmpty());
}

void TestTunveloApp::aboutWindowReopensAfresh() {
    MainWindow* main = openMainWindow();
    QVERIFY(main);
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    QPointer<AboutWindow> first = m_app->aboutWindow().loaded();
    QVERIFY(first);
    first->resize(900, 300);
    first->close();
    QTRY_VERIFY(first.isNull());

    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    AboutWindow* second = m_app->aboutWindow().loaded();
    QVERIFY(second);
    QVERIFY(second->isVisible());
    QCOMPARE(second->size(), QSize(714, 159));
    QCOMPARE(aboutWindows().size(), 1);
}

void TestTunveloApp::smileyOpensTheProductPage() {
    MainWindow* main = openMainWindow();
    QVERIFY(main);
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
    QTest::mouseClick(about->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(410, 152));
    QCOMPARE(m_launcher->commandLines,
             QStringList{QStringLiteral("Explorer http://" TUNVELO_HOST "/")});
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    registerWindowsFonts();
    TestTunveloApp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tunveloapp.moc"
