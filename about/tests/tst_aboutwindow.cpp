// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "about/aboutwindow.h"
#include "about/aboutwindowlayout.h"
#include "about/weblinks.h"
#include "platform/windowing/labelcontrol.h"
#include "platform/windowing/picturecontrol.h"
#include "test_support/fakes.h"

#include "test_support/guitestmain.h"
#include <QAccessible>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

using namespace aboutwindowlayout;

namespace {

// Checks the About window against its layout table and drives it as a user would, by mouse,
// keyboard and screen reader. Clicks and keys travel through the real window and a real WebLinks
// to a fake launcher, whose recorded command lines are then compared with the one expected here.
// Expected positions are worked out from the table at 15 twips to the pixel, while fonts, colours
// and click points are written out by hand.
const QString homePage = QStringLiteral("Explorer http://" TUNVELO_HOST "/");

} // namespace

// Qt Test runs init() before and cleanup() after each test function, and for a data-driven one
// around each data row, so a test starts with a new window and an empty launch record. A slot
// ending in _data supplies the rows for the slot of the same name without that ending.
class TestAboutWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void windowSettings();
    void controlPlaces_data();
    void controlPlaces();
    void stackingOrder();
    void backgroundShowsNowhere();
    void clicks_data();
    void clicks();
    void everyClickIsOneLaunch();
    void failedLaunchIsReported();
    void webAddressTakesFocusAndKeys_data();
    void webAddressTakesFocusAndKeys();
    void screenReaderReadsTextsAndPressesTheLink();
    void resizingMovesNothing();

private:
    FakeLauncher* m_launcher = nullptr;
    WebLinks* m_links = nullptr;
    // The window is set to delete itself on close. A QPointer then turns null, and the delete in
    // cleanup() does nothing instead of freeing the window twice.
    QPointer<AboutWindow> m_window;
};

// The order follows the references: WebLinks borrows the launcher and the window borrows WebLinks.
// The wait for exposure comes last because the tests send mouse events to the native window; if it
// fails, Qt Test skips the test function.
void TestAboutWindow::init() {
    m_launcher = new FakeLauncher;
    m_links = new WebLinks(*m_launcher);
    m_window = new AboutWindow(*m_links);
    m_window->showModeless();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

// Deletes in the reverse order of init(), so that no object outlives one it refers to.
void TestAboutWindow::cleanup() {
    delete m_window;
    delete m_links;
    delete m_launcher;
}

void TestAboutWindow::windowSettings() {
    QCOMPARE(m_window->windowTitle(), QStringLiteral("About Tunvelo V2"));
    // 10710 by 2385 twips at 15 to the pixel.
    QCOMPARE(m_window->size(), QSize(714, 159));
    // Equal minimum and maximum sizes would pin the window; the sizable border must leave it room
    // to change.
    QVERIFY(m_window->minimumSize() != m_window->maximumSize());
    const Qt::WindowFlags flags = m_window->windowFlags();
    // The mask cuts out the window type, leaving aside the hint flags that share the same value.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // Qt turns this attribute off by default for a parentless tool window, so it has to be set on
    // purpose for the window to count when the application decides whether to quit.
    QVERIFY(m_window->testAttribute(Qt::WA_QuitOnClose));
    QVERIFY(m_window->testAttribute(Qt::WA_DeleteOnClose));
    // The web address is the one control that takes the keyboard focus.
    for (QWidget* child : m_window->findChildren<QWidget*>())
        QCOMPARE(child->focusPolicy(),
                 child->objectName() == QLatin1String("Label4") ? Qt::StrongFocus : Qt::NoFocus);
}

// The index is the row's place in the layout table. Pixel sizes are points times 96/72: 8.25 gives
// 11, 14.25 gives 19 and 18 gives 24. Picture rows fill the label columns with dummies, because
// controlPlaces() returns before it reads them.
void TestAboutWindow::controlPlaces_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<Qt::Alignment>("alignment");
    QTest::addRow("Label4") << 0 << QStringLiteral(TUNVELO_HOST) << QColor(0xC0, 0xFF, 0xFF) << 11
                            << false << false << true << Qt::Alignment(Qt::AlignHCenter);
    QTest::addRow("Image4") << 1 << QString() << QColor() << 0 << false << false << false
                            << Qt::Alignment();
    QTest::addRow("Label3") << 2 << QString() << QColor(0xC0, 0xFF, 0xC0) << 19 << false << true
                            << false << Qt::Alignment(Qt::AlignHCenter);
    QTest::addRow("Label2") << 3 << QStringLiteral("Tunvelo V2") << QColor(0xFF, 0x80, 0xFF) << 24
                            << true << false << false << Qt::Alignment(Qt::AlignLeft);
    QTest::addRow("Label1")
        << 4 << QStringLiteral("Tunvelo is an application for listening Nepali Teej Songs online.")
        << QColor(0xFF, 0xFF, 0xFF) << 19 << true << false << false
        << Qt::Alignment(Qt::AlignHCenter);
    QTest::addRow("Image2") << 5 << QString() << QColor() << 0 << false << false << false
                            << Qt::Alignment();
    QTest::addRow("Image3") << 6 << QString() << QColor() << 0 << false << false << false
                            << Qt::Alignment();
    QTest::addRow("Image1") << 7 << QString() << QColor() << 0 << false << false << false
                            << Qt::Alignment();
}

void TestAboutWindow::controlPlaces() {
    QFETCH(int, index);
    const ControlPlace& place = controls[static_cast<size_t>(index)];
    auto* control = m_window->findChild<QWidget*>(place.objectName());
    QVERIFY(control);
    // The table's twips are divided by 15, so the flag at 4440, 120 with sides of 720 must sit at
    // 296, 8 and measure 48 pixels each way.
    QCOMPARE(control->geometry(),
             QRect(place.left / 15, place.top / 15, place.width / 15, place.height / 15));
    if (place.kind == Kind::Picture) {
        auto* picture = qobject_cast<PictureControl*>(control);
        QVERIFY(picture && !picture->picture().isNull());
        // The picture's own pixel size must match its place exactly, so it needs no scaling: the
        // flag's pixmap has to be 48 by 48.
        QCOMPARE(picture->picture().size() * 15, QSize(place.width, place.height));
        return;
    }
    QFETCH(QString, text);
    QFETCH(QColor, color);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    QFETCH(Qt::Alignment, alignment);
    auto* label = qobject_cast<LabelControl*>(control);
    QVERIFY(label);
    // A row without an expected text skips the exact comparison; the check after it still demands
    // that the label shows something.
    if (!text.isEmpty())
        QCOMPARE(label->text(), text);
    QVERIFY(!label->text().isEmpty());
    QCOMPARE(label->color(), color);
    QCOMPARE(label->font().pixelSize(), pixelSize);
    QCOMPARE(label->font().bold(), bold);
    QCOMPARE(label->font().italic(), italic);
    QCOMPARE(label->font().underline(), underline);
    QCOMPARE(label->alignment(), alignment);
    // Only the first family is fixed; fallbacks may follow it.
    QVERIFY(label->font().families().startsWith(QStringLiteral("Tahoma")));
}

// Qt keeps child widgets in stacking order, lowest first, while the table starts with the topmost.
// The expected list is therefore the table reversed, from Image1 up to Label4.
void TestAboutWindow::stackingOrder() {
    QStringList expected;
    for (auto place = controls.rbegin(); place != controls.rend(); ++place)
        expected.append(place->objectName());
    QStringList actual;
    // Children that are not widgets, or are windows of their own, take no part in the stacking and
    // are left out.
    for (QObject* child : m_window->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow())
            actual.append(widget->objectName());
    }
    QCOMPARE(actual, expected);
}

// The banner and the gradient cover the whole client area.
void TestAboutWindow::backgroundShowsNowhere() {
    // The banner covers x 0 to 296 and y -16 to 183, the gradient x 264 to 763 and y 0 to 359.
    // They overlap by 33 columns and together reach past the 714 by 159 client area.
    const QRect banner = m_window->findChild<QWidget*>(QStringLiteral("Image1"))->geometry();
    const QRect gradient = m_window->findChild<QWidget*>(QStringLiteral("Image3"))->geometry();
    const QRegion uncovered = QRegion(m_window->rect()) - banner - gradient;
    QVERIFY(uncovered.isEmpty());
}

// Points are client pixels, several picked where controls overlap. The web address covers x 280 to
// 536 and y 144 to 160, so 300, 146 also lies in the description, which starts at 288, 72, and the
// address must win as the upper one. The label runs past the last visible row, 158, which must
// still react.
void TestAboutWindow::clicks_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("opensHomePage");
    QTest::addRow("web address") << QPoint(410, 152) << true;
    QTest::addRow("web address over the banner") << QPoint(284, 150) << true;
    QTest::addRow("web address over the description") << QPoint(300, 146) << true;
    QTest::addRow("description") << QPoint(410, 100) << false;
    QTest::addRow("title") << QPoint(400, 25) << false;
    QTest::addRow("credit") << QPoint(440, 60) << false;
    QTest::addRow("flag") << QPoint(320, 30) << false;
    QTest::addRow("portrait") << QPoint(640, 80) << false;
    QTest::addRow("gradient") << QPoint(275, 20) << false;
    QTest::addRow("banner") << QPoint(100, 80) << false;
    QTest::addRow("window edge below the web address") << QPoint(410, 158) << true;
}

void TestAboutWindow::clicks() {
    QFETCH(QPoint, point);
    QFETCH(bool, opensHomePage);
    // The click goes to the native window and not to a chosen child, so Qt itself finds the
    // control under the point and the stacking is tested along with the reaction.
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
    // Comparing the whole list also catches a second launch from a single click.
    QCOMPARE(m_launcher->commandLines, opensHomePage ? QStringList{homePage} : QStringList{});
    if (opensHomePage)
        QCOMPARE(m_launcher->windowStyles, QList<int>{0});
}

// Each click launches once; a double click is one click, and other buttons
// do not click.
void TestAboutWindow::everyClickIsOneLaunch() {
    const QPoint webAddress(410, 152);
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier, webAddress);
    QCOMPARE(m_launcher->commandLines, (QStringList{homePage, homePage, homePage}));

    // Emptied so that the next comparison counts the double click alone.
    m_launcher->commandLines.clear();
    QTest::mouseDClick(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier, webAddress);
    QCOMPARE(m_launcher->commandLines, QStringList{homePage});
    QTest::mouseClick(m_window->windowHandle(), Qt::RightButton, Qt::NoModifier, webAddress);
    QTest::mouseDClick(m_window->windowHandle(), Qt::MiddleButton, Qt::NoModifier, webAddress);
    // The list still holds the one launch of the double click; the right and middle buttons must
    // have added nothing.
    QCOMPARE(m_launcher->commandLines, QStringList{homePage});
}

// A launch that fails says which page could not be opened and why, without
// stopping anything.
void TestAboutWindow::failedLaunchIsReported() {
    // Makes the launch fail with this text, which WebLinks then shows as the message's informative
    // text.
    m_launcher->failure = QStringLiteral("xdg-open is not installed");
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(410, 152));
    QMessageBox* message = nullptr;
    // The assignment inside the condition is repeated while events are processed, until the box
    // turns up. It is found below the window because the window is passed to WebLinks as the box's
    // parent.
    QTRY_VERIFY(
        (message = m_window->findChild<QMessageBox*>(QStringLiteral("launchFailedMessage"))));
    QVERIFY(message->isVisible());
    QVERIFY(!message->isModal());
    QCOMPARE(message->textFormat(), Qt::PlainText);
    // The text names the page alone, without the program name that starts the command line.
    QVERIFY(message->text().contains(QStringLiteral("http://" TUNVELO_HOST "/")));
    QCOMPARE(message->informativeText(), QStringLiteral("xdg-open is not installed"));
    QVERIFY(m_window->isVisible());
    message->close();
}

void TestAboutWindow::resizingMovesNothing() {
    // Keyed by object name, so the comparison relies on each child having a name of its own.
    QHash<QString, QRect> before;
    for (QWidget* child : m_window->findChildren<QWidget*>())
        before.insert(child->objectName(), child->geometry());
    m_window->resize(900, 420);
    // A window system may apply the new size later, so the test waits for it before it looks at
    // the children.
    QTRY_COMPARE(m_window->size(), QSize(900, 420));
    for (QWidget* child : m_window->findChildren<QWidget*>())
        QCOMPARE(child->geometry(), before.value(child->objectName()));
    // Larger than its stored size, the window's own background shows where no
    // picture reaches.
    QCOMPARE(m_window->childAt(QPoint(100, 300)), nullptr);
    // The gradient ends at x 763 and y 359: the points at x 800 and at y 370 miss it, while 500,
    // 300 still hits it.
    QCOMPARE(m_window->childAt(QPoint(800, 100)), nullptr);
    QCOMPARE(m_window->childAt(QPoint(500, 370)), nullptr);
    QVERIFY(m_window->childAt(QPoint(500, 300)) != nullptr);
}

// The moc include that follows is needed because a class with Q_OBJECT is declared in a .cpp file.
TUNVELO_GUI_TEST_MAIN(TestAboutWindow)

#include "tst_aboutwindow.moc"

void TestAboutWindow::webAddressTakesFocusAndKeys_data() {
    // Keys travel as int and are cast back before use. Only Return and Space without modifiers are
    // expected to open the page. The keypad's Enter is a separate key in Qt, carries the keypad
    // modifier and is expected to do nothing, as is Return with Ctrl.
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("opensHomePage");
    QTest::addRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
    QTest::addRow("Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                           << false;
    QTest::addRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true;
    QTest::addRow("Ctrl+Return") << int(Qt::Key_Return)
                                 << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    QTest::addRow("a letter") << int(Qt::Key_A) << Qt::KeyboardModifiers() << false;
}

// The web address has the focus as the window opens: a key opens the page
// without a mouse.
void TestAboutWindow::webAddressTakesFocusAndKeys() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, opensHomePage);
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus can be checked only after activation.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QCOMPARE(QApplication::focusWidget(),
             m_window->findChild<LabelControl*>(QStringLiteral("Label4")));
    // Sent to whichever widget has the focus, just shown to be the web address.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    QCOMPARE(m_launcher->commandLines, opensHomePage ? QStringList{homePage} : QStringList{});
}

void TestAboutWindow::screenReaderReadsTextsAndPressesTheLink() {
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(m_window);
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("About Tunvelo V2"));
    QStringList texts;
    QAccessibleInterface* link = nullptr;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        // Walking down by index and asking for the index back must agree, and the next check goes
        // back up to the window; screen readers move in both directions.
        QCOMPARE(window->indexOfChild(child), i);
        QCOMPARE(child->parent()->object(), m_window.data());
        if (child->role() == QAccessible::Link)
            link = child;
        else
            QCOMPARE(child->role(), QAccessible::StaticText);
        texts.append(child->text(QAccessible::Name));
    }
    // The four texts; the four pictures are decoration and not there.
    texts.sort();
    // Sorting goes by character code, so capital V puts "Tunvelo V2" before "Tunvelo is", and both
    // come before the small b of the credit line. The host is expected last; one that sorted
    // earlier would need another place in this list.
    QCOMPARE(texts, (QStringList{QStringLiteral("Tunvelo V2"),
                                 QStringLiteral("Tunvelo is an application for listening Nepali "
                                                "Teej Songs online."),
                                 QStringLiteral("by Rajan Thapa"), QStringLiteral(TUNVELO_HOST)}));
    // Still null if no child had the Link role, so this must come before the pointer is used.
    QVERIFY(link);
    QCOMPARE(link->text(QAccessible::Name), QStringLiteral(TUNVELO_HOST));
    QVERIFY(!link->text(QAccessible::Description).isEmpty());
    QVERIFY(
        link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Pressing through the accessibility interface must end in the same single launch as a mouse
    // click.
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(m_launcher->commandLines, QStringList{homePage});
}
