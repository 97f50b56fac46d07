// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/mp3stream.h"

#include <QTest>

// Feeds Content-Type values to mp3stream::isMp3ContentType, one per data row, and compares its
// verdict with the one the row expects.
class TestMp3Stream : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void contentTypes_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("mp3");
        QTest::addRow("audio/mpeg") << QByteArray("audio/mpeg") << true;
        // Letter case, blanks around the type and a parameter after the semicolon must not change
        // the verdict.
        QTest::addRow("case and parameters") << QByteArray(" Audio/MPEG ; charset=x") << true;
        QTest::addRow("audio/mp3") << QByteArray("audio/mp3") << true;
        QTest::addRow("audio/x-mpeg-3") << QByteArray("audio/x-mpeg-3") << true;
        // Begins with the accepted audio/mpeg, so matching by prefix alone would take this
        // playlist for a song.
        QTest::addRow("a playlist") << QByteArray("audio/mpegurl") << false;
        QTest::addRow("another playlist") << QByteArray("audio/x-mpegurl") << false;
        QTest::addRow("html") << QByteArray("text/html; charset=utf-8") << false;
        QTest::addRow("unknown bytes") << QByteArray("application/octet-stream") << false;
        QTest::addRow("aac") << QByteArray("audio/aac") << false;
        // A null value must give false: without a type, nothing is taken for MP3.
        QTest::addRow("none") << QByteArray() << false;
    }
    void contentTypes() {
        QFETCH(QByteArray, value);
        QFETCH(bool, mp3);
        QCOMPARE(mp3stream::isMp3ContentType(value), mp3);
    }
};

QTEST_GUILESS_MAIN(TestMp3Stream)
#include "tst_mp3stream.moc"
