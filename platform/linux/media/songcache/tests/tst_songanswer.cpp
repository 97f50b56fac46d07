// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What an answer says of a song's bytes, read from its status and headers:
// where the body lies in the song, the song's length, its version, and
// nothing taken from a header that is not fully understood.

#include "platform/linux/media/songcache/songfetch.h"

#include <QTest>

using Headers = QList<QPair<QByteArray, QByteArray>>;
// The metatype lets QTest::addColumn and QFETCH carry the value through a QVariant. The alias is
// needed because the comma inside QPair would split the macro's argument in two.
Q_DECLARE_METATYPE(Headers)
Q_DECLARE_METATYPE(SongAnswer)

class TestSongAnswer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void read_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<SongAnswer>("expected");
        const QByteArray etag = "\"abc\"";
        const QByteArray date = "Mon, 14 Dec 2026 10:00:00 GMT";

        // These values are positional, so a change in the order of SongAnswer's fields must be
        // carried through the rows below. The third value is the song's length, with -1 for
        // unknown; the last is the length learned from a 416.
        SongAnswer whole{200, 0, 5000, etag, date, "audio/mpeg", false, std::nullopt};
        QTest::addRow("200, the whole song") << 200
                                             << Headers{{"Content-Length", "5000"},
                                                        {"ETag", etag},
                                                        {"Last-Modified", date},
                                                        {"Content-Type", "audio/mpeg"}}
                                             << whole;
        SongAnswer ranges = whole;
        ranges.acceptsRanges = true;
        QTest::addRow("200, names in any case, ranges offered")
            << 200
            << Headers{{"content-length", "5000"},
                       {"etag", etag},
                       {"LAST-MODIFIED", date},
                       {"content-type", "audio/mpeg"},
                       {"accept-ranges", "bytes"}}
            << ranges;
        // The answer offers no Accept-Ranges, yet acceptsRanges is expected true: a 206 is itself
        // proof that the server serves ranges. The length 5000 comes from after the slash, not
        // from the last byte 4999.
        QTest::addRow("206 from byte 100")
            << 206 << Headers{{"Content-Range", "bytes 100-4999/5000"}, {"ETag", etag}}
            << SongAnswer{206, 100, 5000, etag, {}, {}, true, std::nullopt};
        QTest::addRow("206 of a song of unknown length")
            << 206 << Headers{{"Content-Range", "bytes 100-199/*"}}
            << SongAnswer{206, 100, -1, {}, {}, {}, true, std::nullopt};
        // The missing last byte makes the whole range unusable, so the status too reads as 0.
        // Keeping 206 with offset 0 would put bytes from 100 on at the song's start.
        QTest::addRow("206 whose range is not understood: no song")
            << 206 << Headers{{"Content-Range", "bytes 100-/5000"}}
            << SongAnswer{0, 0, -1, {}, {}, {}, false, std::nullopt};
        QTest::addRow("206 without a range: no song")
            << 206 << Headers{} << SongAnswer{0, 0, -1, {}, {}, {}, false, std::nullopt};
        // A bad length costs just the length: the answer stays a 200 from byte 0, and "12abc"
        // gives -1, not 12.
        QTest::addRow("200 with a length that is no number")
            << 200 << Headers{{"Content-Length", "12abc"}}
            << SongAnswer{200, 0, -1, {}, {}, {}, false, std::nullopt};
        QTest::addRow("416 at the end: the song's length")
            << 416 << Headers{{"Content-Range", "bytes */5000"}}
            << SongAnswer{416, 0, -1, {}, {}, {}, false, 5000};
        // The same Content-Range counts under 416 but not here, and the 9 is the size of the error
        // page, not of a song.
        QTest::addRow("404 says nothing of the song")
            << 404 << Headers{{"Content-Range", "bytes */5000"}, {"Content-Length", "9"}}
            << SongAnswer{404, 0, -1, {}, {}, {}, false, std::nullopt};
    }
    void read() {
        QFETCH(int, status);
        QFETCH(Headers, headers);
        QFETCH(SongAnswer, expected);
        QCOMPARE(readSongAnswer(status, headers), expected);
    }

    // If-Range takes a strong ETag or a date: a weak ETag names no exact bytes.
    void validator_data() {
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<QByteArray>("lastModified");
        QTest::addColumn<QByteArray>("validator");
        const QByteArray date = "Mon, 14 Dec 2026 10:00:00 GMT";
        QTest::addRow("strong ETag") << QByteArray("\"v1\"") << date << QByteArray("\"v1\"");
        QTest::addRow("weak ETag: the date") << QByteArray("W/\"v1\"") << date << date;
        QTest::addRow("no ETag: the date") << QByteArray() << date << date;
        QTest::addRow("neither") << QByteArray() << QByteArray() << QByteArray();
    }
    void validator() {
        QFETCH(QByteArray, etag);
        QFETCH(QByteArray, lastModified);
        QFETCH(QByteArray, validator);
        SongAnswer answer;
        answer.etag = etag;
        answer.lastModified = lastModified;
        QCOMPARE(answer.validator(), validator);
    }

    // A range request names the version heard; the first byte asks for all.
    void requests() {
        SongRequest song;
        song.url = QUrl(QStringLiteral("http://example.test/live/1.mp3"));
        // With from and to at their defaults the whole song is wanted, so no Range is sent.
        QVERIFY(networkRequest(song).rawHeader("Range").isEmpty());
        song.ifRange = "\"v1\"";
        QVERIFY(networkRequest(song).rawHeader("If-Range").isEmpty()); // no range, no If-Range
        // With no end set, the range stays open: "bytes=65536-" runs to the end of the song.
        song.from = 65536;
        QCOMPARE(networkRequest(song).rawHeader("Range"), QByteArray("bytes=65536-"));
        QCOMPARE(networkRequest(song).rawHeader("If-Range"), QByteArray("\"v1\""));
        // A start of 0 sends a range once an end is set. The end is inclusive, so 0 to 65535 asks
        // for 65536 bytes.
        song.from = 0;
        song.to = 65535;
        QCOMPARE(networkRequest(song).rawHeader("Range"), QByteArray("bytes=0-65535"));
        // Offsets count the song's own bytes. Without this header Qt would offer compression by
        // itself, and a compressed body would no longer match them.
        QCOMPARE(networkRequest(song).rawHeader("Accept-Encoding"), QByteArray("identity"));
    }
};

// The tests just build and compare values, so no application object or event loop is needed.
QTEST_APPLESS_MAIN(TestSongAnswer)
#include "tst_songanswer.moc"
