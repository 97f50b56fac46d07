// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/windowing/picturecontrol.h"
#include "player/catalogue.h"
#include "player/mainwindowlayout.h"
#include "player/playerconfiguration.h"
#include "player/streamurl.h"
#include "player/tests/mainwindowfixture.h"

#include "test_support/guitestmain.h"
#include <QAccessible>
#include <QHelpEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace mainwindowlayout;

namespace {

// The window's controls from the bottom of the stack to its top.
QWidgetList stacking(const QWidget& window) {
    // Qt keeps a parent's child widgets in drawing order in children(), and raise() moves a widget
    // to the end of that list, so the last entry is the topmost control. Children that are windows
    // of their own, such as dialogs, are left out: they do not take part in this stack.
    QWidgetList widgets;
    for (QObject* child : window.children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow())
            widgets.append(widget);
    }
    return widgets;
}

} // namespace

// Checks the main window through a fixture that is built anew for every test function and data
// row, because the tests raise controls, move the focus, mark songs as kept and even close the
// window. The tests drive the window with mouse and key input, events sent to one widget, or its
// accessibility interface, then read the result from geometry, stacking order and signal spies.
// Layout expectations come from the same controls table throughout, so a changed table moves those
// expectations along, while the sizes and points written as plain numbers must be updated by hand.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each test function, and again around each row of a
    // function that has a matching _data slot.
    void init();
    void cleanup();

    void windowSettings();
    void controlPlaces_data();
    void controlPlaces();
    void stackingOrder();
    void listShowsEveryLineWithoutScrollBar();
    void clicks_data();
    void clicks();
    void buttonsAndDoubleClicks_data();
    void buttonsAndDoubleClicks();
    void openingFocusAndTabOrder();
    void playerConfiguration();
    void mouseMoveRaisesList_data();
    void mouseMoveRaisesList();
    void closeDestroysWindowAndPlayer();
    void screenReaderSeesTextsAndReactingPicturesOnly();
    void pressActions_data();
    void pressActions();
    void f1OpensAbout();
    void entryToolTipsSayWhatPlaysOffline_data();
    void entryToolTipsSayWhatPlaysOffline();

private:
    // Holds a fixture only between init() and cleanup(); being optional, it can be destroyed and
    // rebuilt without replacing the test object.
    std::optional<MainWindowFixture> m_f;
};

void TestMainWindow::init() {
    m_f.emplace();
    m_f->window->showModeless();
    // Clicks and grabs need a window that is really on the screen. If this check fails, Qt Test
    // skips the test function instead of running it on a hidden window.
    QVERIFY(QTest::qWaitForWindowExposed(m_f->window));
}

void TestMainWindow::cleanup() {
    // Also runs after closeDestroysWindowAndPlayer(), when the window is already gone and the
    // fixture's pointer to it is null.
    m_f.reset();
}

void TestMainWindow::windowSettings() {
    QCOMPARE(m_f->window->windowTitle(), QStringLiteral("Tunvelo V2"));
    QCOMPARE(m_f->window->size(), QSize(618, 530));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(m_f->window->minimumSize(), m_f->window->maximumSize());
    const Qt::WindowFlags flags = m_f->window->windowFlags();
    // Window types share bits (Qt::Tool contains the bits of Qt::Window, Qt::Dialog and
    // Qt::Popup), so the type is masked out and compared whole; testing single bits would also
    // accept other types.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // Qt sets this attribute by default only for windows of type Qt::Window. A Qt::Tool window has
    // to set it itself, or closing it would not end the program.
    QVERIFY(m_f->window->testAttribute(Qt::WA_QuitOnClose));
    QCOMPARE(m_f->window->mousePointer(), MousePointer::Custom);
    QVERIFY(!m_f->window->windowIcon().isNull());
    const QList<QSize> iconSizes = m_f->window->windowIcon().availableSizes();
    QVERIFY(iconSizes.contains(QSize(16, 16)));
    QVERIFY(iconSizes.contains(QSize(32, 32)));
}

void TestMainWindow::controlPlaces_data() {
    QTest::addColumn<int>("index");
    // Rows carry an index into the table rather than the entry itself, so ControlPlace need not be
    // known to Qt's meta-type system.
    for (int i = 0; i < static_cast<int>(controls.size()); ++i)
        QTest::addRow("%s", controls[i].name.data()) << i;
}

// Each control stands at its stored place in pixels; each picture measures
// its picture's pixel size.
void TestMainWindow::controlPlaces() {
    QFETCH(int, index);
    const ControlPlace& place = controls[static_cast<size_t>(index)];
    auto* control = m_f->window->findChild<QWidget*>(place.objectName());
    QVERIFY(control);
    // The table stores 15 units to a pixel: a stored height of 4740, for example, is 4740 / 15 =
    // 316 pixels.
    QCOMPARE(control->geometry(),
             QRect(place.left / 15, place.top / 15, place.width / 15, place.height / 15));
    if (place.kind == Kind::Picture) {
        auto* picture = qobject_cast<PictureControl*>(control);
        QVERIFY(picture);
        QVERIFY(!picture->picture().isNull());
        // Multiplying the picture's size, rather than dividing the stored one, makes a stored size
        // that is no multiple of 15 fail here, where the integer division above would drop the
        // remainder unseen.
        QCOMPARE(picture->picture().size() * 15, QSize(place.width, place.height));
    }
}

// The windowless controls are stacked in their stored order, the first on
// top; the list and the player lie above all of them.
void TestMainWindow::stackingOrder() {
    QStringList expected;
    // The table runs from top to bottom while stacking() runs from bottom to top, so it is read
    // backwards to make the two lists comparable.
    for (auto place = controls.rbegin(); place != controls.rend(); ++place) {
        if (place->kind == Kind::Picture || place->kind == Kind::Label)
            expected.append(place->objectName());
    }
    QStringList actual;
    for (QWidget* widget : stacking(*m_f->window))
        actual.append(widget->objectName());
    // 17 pictures and labels plus the list and the player. The check must come first, as the
    // iterators below step 17 entries into the list.
    QCOMPARE(actual.size(), 19);
    QCOMPARE(actual.mid(0, 17), expected);
    // Compared as a set because which of the two lies on top is not fixed here;
    // mouseMoveRaisesList() covers how that changes.
    QCOMPARE(QSet<QString>(actual.begin() + 17, actual.end()),
             (QSet<QString>{QStringLiteral("List1"), QStringLiteral("TunveloPlayer")}));
}

void TestMainWindow::listShowsEveryLineWithoutScrollBar() {
    QListWidget& list = m_f->window->list();
    QCOMPARE(list.frameWidth(), 2);
    QCOMPARE(list.visualItemRect(list.item(0)).height(), 13);
    // QRect::bottom() is the last row inside the rectangle, so 24 lines of 13 pixels end at 311,
    // not 312. With the frame of 2 pixels above and below, the list needs 312 + 4 = 316 pixels.
    QCOMPARE(list.visualItemRect(list.item(23)).bottom(), 24 * 13 - 1);
    QVERIFY(!list.verticalScrollBar()->isVisible());
    QVERIFY(!list.horizontalScrollBar()->isVisible());
    QVERIFY(!list.isSortingEnabled());
    QCOMPARE(list.selectionMode(), QAbstractItemView::SingleSelection);
    // The list's background is the system's tooltip colour, set on the viewport's palette, which
    // is the one the lines are painted on.
    QCOMPARE(list.viewport()->palette().color(QPalette::Base),
             list.palette().color(QPalette::ToolTipBase));
}

// Several points lie inside the banner or the smiley but under another control. For those, both
// signals are expected to stay silent, which shows that a covered picture does not receive the
// click.
void TestMainWindow::clicks_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QString>("topmost");
    QTest::addColumn<bool>("opensAbout");
    QTest::addColumn<bool>("opensProductPage");

    QTest::addRow("banner") << QPoint(150, 100) << QStringLiteral("Image1") << true << false;
    QTest::addRow("banner under top strip")
        << QPoint(150, 2) << QStringLiteral("Image2(6)") << false << false;
    QTest::addRow("banner under left strip")
        << QPoint(2, 100) << QStringLiteral("Image3(0)") << false << false;
    QTest::addRow("banner under lower left strip")
        << QPoint(3, 190) << QStringLiteral("Image3(1)") << false << false;
    QTest::addRow("banner's last column under the player")
        << QPoint(288, 100) << QStringLiteral("TunveloPlayer") << false << false;
    QTest::addRow("smiley") << QPoint(456, 300) << QStringLiteral("Image5") << false << true;
    // A picture is hit by its rectangle, not by its visible pixels, so a transparent corner reacts
    // like the rest.
    QTest::addRow("smiley's transparent corner")
        << QPoint(330, 203) << QStringLiteral("Image5") << false << true;
    QTest::addRow("smiley's top under the player")
        << QPoint(456, 200) << QStringLiteral("TunveloPlayer") << false << false;
    QTest::addRow("smiley under the label")
        << QPoint(456, 440) << QStringLiteral("Label1") << false << false;
    QTest::addRow("label") << QPoint(456, 500) << QStringLiteral("Label1") << false << false;
    QTest::addRow("gradient over a strip")
        << QPoint(290, 300) << QStringLiteral("Image4") << false << false;
    QTest::addRow("gradient") << QPoint(600, 300) << QStringLiteral("Image4") << false << false;
    // The window is 618 x 530 pixels, so y = 529 is its last row; in the same way x = 617 below is
    // its last column.
    QTest::addRow("bottom strip below the list")
        << QPoint(100, 529) << QStringLiteral("Image2(4)") << false << false;
    QTest::addRow("right strip beside the player")
        << QPoint(617, 100) << QStringLiteral("Image3(4)") << false << false;
}

// A click goes to the topmost control under the pointer: the banner and the
// smiley react only where nothing lies over them.
void TestMainWindow::clicks() {
    QFETCH(QPoint, point);
    QFETCH(QString, topmost);
    QFETCH(bool, opensAbout);
    QFETCH(bool, opensProductPage);

    // childAt() returns the innermost widget, which may be a part inside a control, such as the
    // list's viewport. The loop climbs until it reaches the direct child of the window, whose name
    // the table knows.
    QWidget* hit = m_f->window->childAt(point);
    QVERIFY(hit);
    while (hit->parentWidget() != m_f->window)
        hit = hit->parentWidget();
    QCOMPARE(hit->objectName(), topmost);

    QSignalSpy about(m_f->window.data(), &MainWindow::aboutRequested);
    QSignalSpy productPage(m_f->window.data(), &MainWindow::productPageRequested);
    // Sent to the native window, not to a chosen widget, so that Qt itself finds the receiver from
    // the stacking order, as it does for a real mouse.
    QTest::mouseClick(m_f->window->windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
    QCOMPARE(about.count(), opensAbout ? 1 : 0);
    QCOMPARE(productPage.count(), opensProductPage ? 1 : 0);
}

void TestMainWindow::buttonsAndDoubleClicks_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("twice"); // a double click rather than a single one
    QTest::addColumn<int>("about");
    QTest::addColumn<int>("productPage");

    const QPoint banner(150, 100);
    const QPoint smiley(456, 300);
    QTest::addRow("banner, left") << banner << Qt::LeftButton << false << 1 << 0;
    // A double click holds two presses, yet one signal is expected: a second one would ask for the
    // dialog or the page twice.
    QTest::addRow("banner, left double") << banner << Qt::LeftButton << true << 1 << 0;
    QTest::addRow("banner, right") << banner << Qt::RightButton << false << 0 << 0;
    QTest::addRow("smiley, left") << smiley << Qt::LeftButton << false << 0 << 1;
    QTest::addRow("smiley, left double") << smiley << Qt::LeftButton << true << 0 << 1;
    QTest::addRow("smiley, right") << smiley << Qt::RightButton << false << 0 << 0;
    QTest::addRow("smiley, middle double") << smiley << Qt::MiddleButton << true << 0 << 0;
}

// Only the left button clicks a picture, and a double click is one click.
void TestMainWindow::buttonsAndDoubleClicks() {
    QFETCH(QPoint, point);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, twice);
    QFETCH(int, about);
    QFETCH(int, productPage);

    QSignalSpy aboutSpy(m_f->window.data(), &MainWindow::aboutRequested);
    QSignalSpy productPageSpy(m_f->window.data(), &MainWindow::productPageRequested);
    // On a window, mouseDClick is two presses and releases in quick
    // succession, from which Qt makes the double click as from a real mouse.
    if (twice)
        QTest::mouseDClick(m_f->window->windowHandle(), button, Qt::NoModifier, point);
    else
        QTest::mouseClick(m_f->window->windowHandle(), button, Qt::NoModifier, point);
    QCOMPARE(aboutSpy.count(), about);
    QCOMPARE(productPageSpy.count(), productPage);
}

void TestMainWindow::openingFocusAndTabOrder() {
    // Keyboard focus exists only in an active window; until then QApplication::focusWidget() may
    // be null.
    m_f->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_f->window));
    QCOMPARE(QApplication::focusWidget(), &m_f->window->player());
    QVERIFY(m_f->window->list().selectedItems().isEmpty());

    // Each key goes to whichever widget has the focus at that moment, so the two presses walk the
    // full circle from player to list and back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), &m_f->window->list());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), &m_f->window->player());
}

void TestMainWindow::playerConfiguration() {
    const auto& player = m_f->player();
    QCOMPARE(&m_f->window->player(), &player);
    const MediaPlayerSettings& settings = player.settings();
    // With an empty address, the automatic start set below has nothing to play when the window
    // opens.
    QVERIFY(settings.url.isEmpty());
    QCOMPARE(settings.volume, 50);
    QCOMPARE(settings.mute, false);
    QCOMPARE(settings.autoStart, true);
    QCOMPARE(settings.playCount, 1);
    QCOMPARE(settings.enableContextMenu, false);
    QCOMPARE(settings.enableErrorDialogs, false);
    QCOMPARE(settings.enabled, true);
    // Stored, and left at the component's defaults.
    const auto& stored = playerconfiguration::stored;
    QCOMPARE(stored.rate, 1.0);
    QCOMPARE(stored.balance, 0);
    QCOMPARE(stored.currentPosition, 0.0);
    QVERIFY(stored.uiMode == "mini");
    QCOMPARE(stored.fullScreen, false);
    // Opening the window must not hand the player a song; that waits for a request to play.
    QVERIFY(player.assignedUrls.isEmpty());
}

void TestMainWindow::mouseMoveRaisesList_data() {
    QTest::addColumn<Qt::MouseButtons>("buttons");
    // The explicit type matters: QFETCH needs the column's exact type, and a bare Qt::NoButton is
    // the enum, not the flags.
    QTest::addRow("no button") << Qt::MouseButtons(Qt::NoButton);
    QTest::addRow("left button held") << Qt::MouseButtons(Qt::LeftButton);
    QTest::addRow("right button held") << Qt::MouseButtons(Qt::RightButton);
}

// Every mouse movement over the list brings it to the front and changes
// nothing else.
void TestMainWindow::mouseMoveRaisesList() {
    QFETCH(Qt::MouseButtons, buttons);
    QListWidget& list = m_f->window->list();
    // Puts the player over the list first, so that a list found on top later can only have got
    // there through the mouse move.
    m_f->window->player().raise();
    QCOMPARE(stacking(*m_f->window).last(), &m_f->window->player());
    QWidget* focusBefore = m_f->window->focusWidget();

    for (const QPoint point : {QPoint(40, 40), QPoint(41, 60), QPoint(1, 1)}) {
        // Repeated for each point; otherwise the first move alone would satisfy the checks for the
        // other two.
        m_f->window->player().raise();
        QWidget* target = list.viewport()->rect().contains(point) ? list.viewport() : &list;
        // A move is caused by no button, so the button argument is Qt::NoButton, and those held
        // down go into the buttons argument.
        QMouseEvent move(QEvent::MouseMove, point, target->mapToGlobal(point), Qt::NoButton,
                         buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QCOMPARE(stacking(*m_f->window).last(), &list);
    }
    // Checked only without a held button, since an item view may itself select lines while the
    // mouse is dragged.
    if (buttons == Qt::NoButton)
        QVERIFY(list.selectedItems().isEmpty());
    QCOMPARE(m_f->window->focusWidget(), focusBefore);
    QCOMPARE(m_f->window->mousePointer(), MousePointer::Custom);
}

void TestMainWindow::closeDestroysWindowAndPlayer() {
    // A QPointer turns null when its object is destroyed, so it can be asked safely after the
    // window has gone.
    QPointer<MediaPlayer> player(&m_f->window->player());
    QVERIFY(m_f->window->close());
    // The window may be destroyed only once control returns to the event loop, hence the wait of
    // up to 2 seconds. The player is the window's child and goes with it, so it needs no wait of
    // its own.
    QTRY_VERIFY_WITH_TIMEOUT(m_f->window.isNull(), 2000);
    QVERIFY(player.isNull());
}

TUNVELO_GUI_TEST_MAIN(TestMainWindow)

#include "tst_mainwindow.moc"

void TestMainWindow::screenReaderSeesTextsAndReactingPicturesOnly() {
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(m_f->window);
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Tunvelo V2"));
    QList<QPair<QAccessible::Role, QString>> children;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        // Assistive technology walks the tree in both directions, so child() and indexOfChild()
        // must agree even though some controls are left out.
        QCOMPARE(window->indexOfChild(child), i);
        children.append({child->role(), child->text(QAccessible::Name)});
    }
    // 17 pictures and labels and two child windows, of which the 15 pictures
    // that do nothing are decoration and not there.
    QCOMPARE(children.size(), 5);
    // The fifth child, the player, is compared by its object below, as its role and name are the
    // player's own matter.
    QCOMPARE(children.mid(0, 4),
             (QList<QPair<QAccessible::Role, QString>>{
                 {QAccessible::Button, QStringLiteral("About Tunvelo")},
                 {QAccessible::Button, QStringLiteral("Tunvelo product page")},
                 {QAccessible::StaticText, QString::fromLatin1(greeting.data())},
                 {QAccessible::List, QStringLiteral("Songs")}}));
    QCOMPARE(window->child(4)->object(), &m_f->window->player());
    // Seen or not, nothing but the list and the player takes focus.
    for (int i = 0; i < 3; ++i)
        QVERIFY(!window->child(i)->state().focusable);
}

void TestMainWindow::pressActions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("about");
    QTest::addRow("banner") << QStringLiteral("Image1") << true;
    QTest::addRow("smiley") << QStringLiteral("Image5") << false;
}

void TestMainWindow::pressActions() {
    QFETCH(QString, name);
    QFETCH(bool, about);
    QSignalSpy aboutSpy(m_f->window, &MainWindow::aboutRequested);
    QSignalSpy productSpy(m_f->window, &MainWindow::productPageRequested);
    auto* picture = m_f->window->findChild<PictureControl*>(name);
    QVERIFY(picture);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(picture);
    QVERIFY(!iface->text(QAccessible::Description).isEmpty());
    QCOMPARE(iface->actionInterface()->actionNames(),
             QStringList{QAccessibleActionInterface::pressAction()});
    // The accessible press must lead to the same signals as a mouse click, and to just one of the
    // two.
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(aboutSpy.count(), about ? 1 : 0);
    QCOMPARE(productSpy.count(), about ? 0 : 1);
}

void TestMainWindow::f1OpensAbout() {
    m_f->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_f->window));
    QSignalSpy aboutSpy(m_f->window, &MainWindow::aboutRequested);
    // The casts give both pointers one common type, without which the braced list could not be
    // looped over.
    for (QWidget* focus : {static_cast<QWidget*>(&m_f->window->player()),
                           static_cast<QWidget*>(&m_f->window->list())}) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_F1);
        QCOMPARE(QApplication::focusWidget(), focus);
    }
    // One request for each of the two focused widgets; more would mean that a single key press was
    // handled twice.
    QCOMPARE(aboutSpy.count(), 2);
}

// An entry's tooltip says whether its song plays offline, as the player knows
// it when the tooltip opens (a song kept a moment ago says so at once); the
// list's look does not change.
void TestMainWindow::entryToolTipsSayWhatPlaysOffline_data() {
    QTest::addColumn<QList<int>>("keptRows");
    QTest::addRow("none kept") << QList<int>{};
    // First, middle and last line; the other 21 must still say that they need the network.
    QTest::addRow("some kept") << QList<int>{0, 5, 23};
}

void TestMainWindow::entryToolTipsSayWhatPlaysOffline() {
    QFETCH(QList<int>, keptRows);
    QListWidget& list = m_f->window->list();
    // Taken before the first tooltip event, to be compared pixel by pixel at the end.
    const QImage before = list.grab().toImage();
    // Imitates the pointer resting on a line. visualItemRect() is in viewport coordinates, so the
    // event goes to the viewport. sendEvent() returns after the event is handled, so the text read
    // next is the one set for this very tooltip.
    const auto toolTipOf = [&list](int row) {
        QListWidgetItem* item = list.item(row);
        const QPoint at = list.visualItemRect(item).center();
        QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list.viewport(), &help);
        return item->toolTip();
    };
    // The songs are marked as kept after the window was built, so texts fixed at construction
    // would fail. The address is made from the item number stored with the entry, not from its
    // row.
    for (int row : keptRows)
        m_f->player().keptUrls << streamUrl(list.item(row)->data(itemNumberRole).toInt());
    for (int row = 0; row < list.count(); ++row)
        QCOMPARE(toolTipOf(row),
                 keptRows.contains(row)
                     ? QStringLiteral("Plays offline: kept on this computer")
                     : QStringLiteral("Needs the network: not kept on this computer yet"));
    QCOMPARE(list.grab().toImage(), before);
}
