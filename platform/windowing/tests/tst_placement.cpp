// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/windowing/form.h"
#include "platform/windowing/placement.h"
#include "platform/windowing/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

// Tests the centring twice: as plain arithmetic on given rectangles, and through a real Form shown
// on the primary screen. Each test runs once per row of its _data function. The expected numbers
// follow QRect's integer rules, where the centre of a 1280 wide screen is 639 and halves are
// rounded down.
class TestPlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void centredTopLeft_data();
    void centredTopLeft();
    void formLargerThanTheScreenStaysOnIt_data();
    void formLargerThanTheScreenStaysOnIt();
};

void TestPlacement::centredTopLeft_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPoint>("topLeft");

    const QRect sxga(0, 0, 1280, 1024);
    // Sizes of the program's windows with their Openbox frame, at 1x and 2x.
    QTest::addRow("main window fits") << sxga << sxga << QSize(626, 559) << QPoint(327, 232);
    // Across: 639 - 721 / 2 = 279. Down: 511 - 187 / 2 = 418.
    QTest::addRow("About window fits") << sxga << sxga << QSize(722, 188) << QPoint(279, 418);
    // Only the width is too large, so x goes to the edge while y stays centred.
    QTest::addRow("About window at 2x: too wide")
        << sxga << sxga << QSize(1436, 347) << QPoint(0, 338);
    QTest::addRow("main window at 2x: too high")
        << sxga << sxga << QSize(1244, 1089) << QPoint(18, 0);
    QTest::addRow("larger both ways") << sxga << sxga << QSize(2000, 1500) << QPoint(0, 0);
    QTest::addRow("exactly the screen") << sxga << sxga << QSize(1280, 1024) << QPoint(0, 0);
    QTest::addRow("empty free area means the whole screen")
        << sxga << QRect() << QSize(1436, 347) << QPoint(0, 338);

    // A panel along the top (30) and one along the left (60).
    const QRect free(60, 30, 1220, 994);
    // The centre is that of the screen, not of the free area, which would give x = 357 here.
    QTest::addRow("fits, centred clear of the panels")
        << sxga << free << QSize(626, 559) << QPoint(327, 232);
    // Centred on the screen the top would be 511 - 979 / 2 = 22, so it is pushed down to 30.
    QTest::addRow("centred would lie under the top panel")
        << sxga << free << QSize(400, 980) << QPoint(440, 30);
    QTest::addRow("larger than the free area: its top-left corner")
        << sxga << free << QSize(1250, 1000) << QPoint(60, 30);

    // The second of two screens side by side.
    const QRect right(1280, 0, 1920, 1080);
    // The offset of the second screen has to be part of the result: 2239 - 799 / 2 = 1840.
    QTest::addRow("second screen") << right << right << QSize(800, 600) << QPoint(1840, 240);
    QTest::addRow("second screen, too wide")
        << right << right << QSize(2000, 600) << QPoint(1280, 240);
}

void TestPlacement::centredTopLeft() {
    QFETCH(QRect, screen);
    QFETCH(QRect, available);
    QFETCH(QSize, frame);
    QFETCH(QPoint, topLeft);
    const QPoint placed = placement::centredTopLeft(screen, available, frame);
    QCOMPARE(placed, topLeft);
    // Never off the free area, whatever the size.
    const QRect area = available.isEmpty() ? screen : available;
    // Only the corner is checked, as a frame larger than the area must stick out to the right or
    // below.
    QVERIFY(area.contains(placed));
}

// The sizes derive from the actual screen, so the rows work at any resolution. The expected centre
// comes from the free area while Form centres on the full screen, so the two must share a centre,
// as they do without panels.
void TestPlacement::formLargerThanTheScreenStaysOnIt_data() {
    QTest::addColumn<QSize>("size"); // in pixels
    QTest::addColumn<QPoint>("expected");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // 99 and 49 are (200 - 1) / 2 and (100 - 1) / 2, rounded down.
    QTest::addRow("fits") << QSize(200, 100)
                          << QPoint(screen.center().x() - 99, screen.center().y() - 49);
    QTest::addRow("too wide") << QSize(screen.width() + 100, 100)
                              << QPoint(screen.left(), screen.center().y() - 49);
    QTest::addRow("too high") << QSize(200, screen.height() + 100)
                              << QPoint(screen.center().x() - 99, screen.top());
}

// The real form on the offscreen platform's screen: no window manager, so
// the client area is the whole window.
void TestPlacement::formLargerThanTheScreenStaysOnIt() {
    QFETCH(QSize, size);
    QFETCH(QPoint, expected);
    FormSettings settings;
    settings.caption = QStringLiteral("Placed");
    settings.border = BorderStyle::None;
    // Whole pixels survive the round trip through twips: 200 becomes 3000 and then 200 again.
    settings.clientWidthTwips = twips::fromPixels(size.width());
    settings.clientHeightTwips = twips::fromPixels(size.height());
    // On the heap, because the form has WA_DeleteOnClose set.
    auto* form = new Form(settings);
    form->showModeless();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QCOMPARE(form->size(), size);
    QCOMPARE(form->pos(), expected);
    form->close(); // deletes itself
}

// Form is a widget and needs a full QApplication, which also provides the primary screen.
QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
