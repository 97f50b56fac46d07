// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/responseheaders.h"

#include <QTest>

using responseheaders::ContentRange;

namespace {
// Not -1, because a ContentRange already uses -1 for a part the server left unknown, and a test
// must tell that from a refusal.
constexpr qint64 kNone = -2; // the value is refused
}

// Feeds raw header values to the three parsers and checks that each is either read exactly or
// refused outright, never half read. The functions work on the bytes alone, so there is no server
// or file to set up.
class TestResponseHeaders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // first, last, complete; first == kNone when the value is refused.
    void contentRange_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<qint64>("complete");
        QTest::addRow("a range of a known length")
            << QByteArray("bytes 0-99/1000") << 0LL << 99LL << 1000LL;
        // The last position is inclusive: 999-999 of 1000 is a single byte.
        QTest::addRow("the last byte")
            << QByteArray("bytes 999-999/1000") << 999LL << 999LL << 1000LL;
        QTest::addRow("length unknown") << QByteArray("bytes 100-199/*") << 100LL << 199LL << -1LL;
        // Without a range both ends are -1, yet the length is still reported.
        QTest::addRow("a 416's") << QByteArray("bytes */1000") << -1LL << -1LL << 1000LL;
        QTest::addRow("unit in capitals, spaces around")
            << QByteArray("  Bytes 5-9/10 ") << 5LL << 9LL << 10LL;
        // 2^63 - 1, the largest qint64, must pass; the next row is one more and must be refused,
        // not wrap round to a negative length.
        QTest::addRow("largest length")
            << QByteArray("bytes 0-0/9223372036854775807") << 0LL << 0LL << 9223372036854775807LL;
        QTest::addRow("length past qint64")
            << QByteArray("bytes 0-0/9223372036854775808") << kNone << 0LL << 0LL;
        // With 1000 bytes the highest position is 999, so a last of 1000 is one too far.
        QTest::addRow("last past the length")
            << QByteArray("bytes 0-1000/1000") << kNone << 0LL << 0LL;
        QTest::addRow("first after last") << QByteArray("bytes 9-5/10") << kNone << 0LL << 0LL;
        QTest::addRow("negative") << QByteArray("bytes -5-9/10") << kNone << 0LL << 0LL;
        // Signs, inner spaces and hex are forms that general number parsers may accept; here only
        // plain digits count.
        QTest::addRow("plus sign") << QByteArray("bytes +5-9/10") << kNone << 0LL << 0LL;
        QTest::addRow("no last") << QByteArray("bytes 5-/10") << kNone << 0LL << 0LL;
        QTest::addRow("no length") << QByteArray("bytes 5-9") << kNone << 0LL << 0LL;
        QTest::addRow("both unknown") << QByteArray("bytes */*") << kNone << 0LL << 0LL;
        QTest::addRow("other unit") << QByteArray("items 0-9/10") << kNone << 0LL << 0LL;
        QTest::addRow("no space after the unit")
            << QByteArray("bytes=0-9/10") << kNone << 0LL << 0LL;
        QTest::addRow("spaces inside") << QByteArray("bytes 0 - 9/10") << kNone << 0LL << 0LL;
        QTest::addRow("hex") << QByteArray("bytes 0x0-9/10") << kNone << 0LL << 0LL;
        QTest::addRow("two ranges") << QByteArray("bytes 0-4,5-9/10") << kNone << 0LL << 0LL;
        QTest::addRow("empty") << QByteArray() << kNone << 0LL << 0LL;
        // The size is given because the value holds a NUL: 11 characters up to the 1, the NUL and
        // a final 0 make 13. The literal is split so that this 0 does not become part of the octal
        // escape.
        QTest::addRow("a NUL inside") << QByteArray("bytes 0-9/1\0"
                                                    "0",
                                                    13)
                                      << kNone << 0LL << 0LL;
    }
    void contentRange() {
        QFETCH(QByteArray, value);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        QFETCH(qint64, complete);
        const std::optional<ContentRange> range = responseheaders::parseContentRange(value);
        // For a refused value only `first` has a meaning; the zeros in the other two columns are
        // fillers and are not compared.
        if (first == kNone) {
            QVERIFY(!range);
            return;
        }
        QVERIFY(range);
        // The parentheses keep the commas inside the braces from splitting the macro's arguments.
        QCOMPARE(*range, (ContentRange{first, last, complete}));
    }

    void contentLength_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("length"); // kNone: refused
        QTest::addRow("a number") << QByteArray("100310") << 100310LL;
        // Zero is a valid length and must not be mixed up with a refusal.
        QTest::addRow("zero") << QByteArray("0") << 0LL;
        QTest::addRow("spaces around") << QByteArray(" 42 ") << 42LL;
        QTest::addRow("negative") << QByteArray("-1") << kNone;
        // A repeated value is refused even though both numbers agree.
        QTest::addRow("two values") << QByteArray("42, 42") << kNone;
        QTest::addRow("past qint64") << QByteArray("99999999999999999999") << kNone;
        QTest::addRow("empty") << QByteArray() << kNone;
        QTest::addRow("trailing junk") << QByteArray("42abc") << kNone;
    }
    void contentLength() {
        QFETCH(QByteArray, value);
        QFETCH(qint64, length);
        const std::optional<qint64> parsed = responseheaders::parseContentLength(value);
        // A refusal turns into -2, so a parser that let "-1" through would return -1 and fail that
        // row.
        QCOMPARE(parsed.value_or(kNone), length);
    }

    void strongEtag_data() {
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<bool>("strong");
        QTest::addRow("strong") << QByteArray("\"5f3a-1b7e\"") << true;
        // Quotes with nothing between them still make a strong tag; the single quote further down
        // does not, as one character cannot both open and close it.
        QTest::addRow("empty quoted") << QByteArray("\"\"") << true;
        QTest::addRow("weak") << QByteArray("W/\"5f3a\"") << false;
        QTest::addRow("unquoted") << QByteArray("5f3a") << false;
        QTest::addRow("one quote") << QByteArray("\"") << false;
        QTest::addRow("quote inside") << QByteArray("\"a\"b\"") << false;
        // The tab is a real control character in the value, not a backslash and a letter.
        QTest::addRow("control inside") << QByteArray("\"a\tb\"") << false;
        QTest::addRow("none") << QByteArray() << false;
    }
    void strongEtag() {
        QFETCH(QByteArray, etag);
        QFETCH(bool, strong);
        QCOMPARE(responseheaders::isStrongEtag(etag), strong);
    }
};

// No application object is created, which suffices as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestResponseHeaders)
#include "tst_responseheaders.moc"
