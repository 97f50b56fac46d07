// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/windowing/displayplatform.h"

#include <QTest>

// Checks choose() against a table of environment values. Qt Test runs choose() once for each row
// that choose_data() adds, and the values are passed as arguments, so the real environment plays
// no part.
class TestDisplayPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choose_data();
    void choose();
};

// An empty `platform` is the expected answer wherever the choice stays with Qt.
void TestDisplayPlatform::choose_data() {
    QTest::addColumn<QByteArray>("requested");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("x11");
    QTest::addColumn<QByteArray>("platform");

    QTest::addRow("XWayland: X11")
        << QByteArray() << QByteArray("wayland-0") << QByteArray(":0") << QByteArray("xcb");
    QTest::addRow("Wayland only: Qt's own choice")
        << QByteArray() << QByteArray("wayland-0") << QByteArray() << QByteArray();
    QTest::addRow("X11 only: Qt's own choice")
        << QByteArray() << QByteArray() << QByteArray(":0") << QByteArray();
    QTest::addRow("no display: Qt's own choice")
        << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    // Both displays are there, as in the first row; only the requested value prevents "xcb".
    QTest::addRow("the user's wayland is kept")
        << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray(":0") << QByteArray();
    QTest::addRow("the user's offscreen is kept")
        << QByteArray("offscreen") << QByteArray("wayland-0") << QByteArray() << QByteArray();
}

void TestDisplayPlatform::choose() {
    QFETCH(QByteArray, requested);
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, x11);
    QFETCH(QByteArray, platform);
    QCOMPARE(displayplatform::choose(requested, wayland, x11), platform);
}

// A core application is enough, as no window or screen is used.
QTEST_GUILESS_MAIN(TestDisplayPlatform)
#include "tst_displayplatform.moc"
