// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "player/catalogue.h"
#include "player/mainwindow.h"
#include "test_support/fakes.h"

#include <QListWidget>
#include <QTest>

// Checks the built-in catalogue as it appears in a list widget, both through a main window built
// on fakes and by filling a bare list directly. Qt Test runs each private slot as a test, except
// that entries_data only supplies rows: entries runs once for each of them. Each test builds its
// own widgets, so none depends on what another left behind.
class TestCatalogue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entries_data();
    void entries();
    void noneSelectedAfterLoad();
    void refillReplacesEverything();
};

void TestCatalogue::entries_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("itemNumber");
    QTest::addRow("first") << 0 << QStringLiteral("Teej Song") << 1;
    QTest::addRow("seventh") << 6
                             << QStringLiteral(
                                    "Barsa Dinko Teeja Ayo - 24:07 Minutes Dohari with Quelmira")
                             << 7;
    // This row and the next have texts that differ in one digit, so swapping the two entries would
    // fail the text comparison.
    QTest::addRow("part 1")
        << 11
        << QStringLiteral(
               "Soon Bhanda Nambari Merai Budha Hoon (Part-1) - Dranelle, Wexamoor, Plinthera")
        << 12;
    QTest::addRow("part 2")
        << 12
        << QStringLiteral(
               "Soon Bhanda Nambari Merai Budha Hoon (Part-2) - Dranelle, Wexamoor, Plinthera")
        << 13;
    QTest::addRow("01")
        << 16
        << QStringLiteral(
               "Saara Ayo Haara Teej Maai Gaula Dhoko Maina Madaal Thok (Aaubasam Didi Baini) 01")
        << 17;
    QTest::addRow("02")
        << 17
        << QStringLiteral(
               "Saara Ayo Haara Teej Maai Gaula Dhoko Maina Madaal Thok (Aaubasam Didi Baini) 02")
        << 18;
    QTest::addRow("twenty-third") << 22
                                  << QStringLiteral("Samsad Ko Bya Garna Aathyo (....Gayo Farkera)")
                                  << 23;
    // The separator is an ordinary entry: it sits at position 23 and carries item number 24 like a
    // song.
    QTest::addRow("separator last")
        << 23 << QStringLiteral("========= -Nepali Songs- =========") << 24;
}

// The loaded main window's list shows the songs in catalogue order, each with
// its item number.
void TestCatalogue::entries() {
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(int, itemNumber);

    FakeMediaPlayerFactory players;
    FakeSettingsStore settings;
    // The window keeps a reference to the settings store, so both fakes are declared before it and
    // destroyed after it.
    MainWindow window(players, settings, QStringLiteral("tunvelo"));
    QListWidget& list = window.list();
    // A failed QCOMPARE leaves the function, so a short list stops here before item(position) can
    // return null.
    QCOMPARE(list.count(), 24);
    QCOMPARE(list.item(position)->text(), text);
    QCOMPARE(list.item(position)->data(itemNumberRole).toInt(), itemNumber);

    // Every entry's item number is its position plus one.
    for (int row = 0; row < list.count(); ++row)
        QCOMPARE(list.item(row)->data(itemNumberRole).toInt(), row + 1);
}

void TestCatalogue::noneSelectedAfterLoad() {
    FakeMediaPlayerFactory players;
    FakeSettingsStore settings;
    MainWindow window(players, settings, QStringLiteral("tunvelo"));
    QVERIFY(window.list().selectedItems().isEmpty());
    // Qt tracks the current row apart from the selection; -1 means there is none.
    QCOMPARE(window.list().currentRow(), -1);
}

void TestCatalogue::refillReplacesEverything() {
    QListWidget list;
    list.addItem(QStringLiteral("left over"));
    list.addItem(QStringLiteral("another"));
    // Making row 1 current also selects it, which gives the refill a selection to drop.
    list.setCurrentRow(1);
    fillCatalogue(list);
    QCOMPARE(list.count(), 24);
    QCOMPARE(list.item(0)->text(), QStringLiteral("Teej Song"));
    QCOMPARE(list.item(23)->data(itemNumberRole).toInt(), 24);
    QVERIFY(list.findItems(QStringLiteral("left over"), Qt::MatchExactly).isEmpty());
    QVERIFY(list.selectedItems().isEmpty());
}

QTEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
