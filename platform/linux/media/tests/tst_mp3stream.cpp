// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/mp3stream.h"

#include <QTest>

using mp3stream::Id3v2Collector;
using Status = Id3v2Collector::Status;

namespace {

// An ID3v2 header: version, flags and a body size written synchsafe.
QByteArray header(int version, quint8 flags, quint32 body) {
    QByteArray h("ID3");
    h.append(char(version)).append('\0').append(char(flags));
    // Seven bits go into each of four bytes, highest first, so the top bit of each stays clear:
    // 0x80 becomes 00 00 01 00. Bits above the 28th are dropped, so a body must be at most
    // 0x0FFFFFFF.
    for (int shift = 21; shift >= 0; shift -= 7)
        h.append(char((body >> shift) & 0x7F));
    return h;
}

// A tag of `body` bytes followed by the first bytes of an MP3 frame.
QByteArray taggedStream(qsizetype body) {
    // The result is 10 header bytes, the body and 4 frame bytes: a body of 5000 gives 5014 bytes,
    // of which the tag is the first 5010.
    return header(3, 0, quint32(body)) + QByteArray(body, 'x') + QByteArray("\xFF\xFB\x90\x64", 4);
}

} // namespace

class TestMp3Stream : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void contentTypes_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("mp3");
        QTest::addRow("audio/mpeg") << QByteArray("audio/mpeg") << true;
        QTest::addRow("case and parameters") << QByteArray(" Audio/MPEG ; charset=x") << true;
        QTest::addRow("audio/mp3") << QByteArray("audio/mp3") << true;
        QTest::addRow("audio/x-mpeg-3") << QByteArray("audio/x-mpeg-3") << true;
        // This type begins with the accepted "audio/mpeg", so comparing only the start of the
        // value would wrongly let it through.
        QTest::addRow("a playlist") << QByteArray("audio/mpegurl") << false;
        QTest::addRow("another playlist") << QByteArray("audio/x-mpegurl") << false;
        QTest::addRow("html") << QByteArray("text/html; charset=utf-8") << false;
        QTest::addRow("unknown bytes") << QByteArray("application/octet-stream") << false;
        QTest::addRow("aac") << QByteArray("audio/aac") << false;
        QTest::addRow("none") << QByteArray() << false;
    }
    void contentTypes() {
        QFETCH(QByteArray, value);
        QFETCH(bool, mp3);
        QCOMPARE(mp3stream::isMp3ContentType(value), mp3);
    }

    void tagSizes_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qsizetype>("size"); // -1: no tag
        QTest::addRow("v2.3") << header(3, 0, 98) << qsizetype(108);
        QTest::addRow("v2.2") << header(2, 0, 0) << qsizetype(10);
        // 128 is written as 00 00 01 00. Read synchsafe, that is 128 + 10 = 138; read as plain
        // binary it would be 256 + 10 = 266.
        QTest::addRow("synchsafe, not plain binary") << header(4, 0, 0x80) << qsizetype(138);
        QTest::addRow("largest") << header(4, 0, 0x0FFFFFFF) << qsizetype(0x0FFFFFFF + 10);
        // The footer adds ten bytes after the body: 10 + 100 + 10 = 120. The next row sets the
        // same flag in version 3, where it must add nothing.
        QTest::addRow("v2.4 footer") << header(4, 0x10, 100) << qsizetype(120);
        QTest::addRow("footer flag before v2.4") << header(3, 0x10, 100) << qsizetype(110);
        QByteArray notSynchsafe = header(3, 0, 0);
        // Byte 9 is the last of the four size bytes; a synchsafe byte never has its top bit set,
        // so the whole header is refused.
        notSynchsafe[9] = char(0x80);
        QTest::addRow("size byte with its top bit") << notSynchsafe << qsizetype(-1);
        QTest::addRow("unknown version") << header(5, 0, 10) << qsizetype(-1);
        QTest::addRow("too short") << header(3, 0, 10).first(9) << qsizetype(-1);
        // The explicit length keeps the zero bytes, giving a full ten-byte head that fails on its
        // content and not for being short.
        QTest::addRow("an MP3 frame")
            << QByteArray("\xFF\xFB\x90\x64\0\0\0\0\0\0", 10) << qsizetype(-1);
        QTest::addRow("an HTML page") << QByteArray("<!DOCTYPE html>") << qsizetype(-1);
    }
    void tagSizes() {
        QFETCH(QByteArray, head);
        QFETCH(qsizetype, size);
        const std::optional<qsizetype> found = mp3stream::id3v2TagSize(head);
        // A tag is at least its ten-byte header, so -1 cannot be mistaken for a size that was
        // found.
        QCOMPARE(found.value_or(-1), size);
    }

    // The tag arrives in pieces of any size, the audio right behind it.
    void collectsTheTagAcrossBuffers_data() {
        QTest::addColumn<qsizetype>("piece");
        QTest::addRow("byte by byte") << qsizetype(1);
        // The first piece ends three bytes short of the header, so the size is known only once the
        // second arrives.
        QTest::addRow("header split") << qsizetype(7);
        // The second piece holds the last 914 bytes of the tag and the 4 audio bytes, so the
        // collector must cut inside a buffer.
        QTest::addRow("source blocks") << qsizetype(4096);
    }
    void collectsTheTagAcrossBuffers() {
        QFETCH(qsizetype, piece);
        const QByteArray stream = taggedStream(5000);
        Id3v2Collector collector(1 << 20);
        // Feeding goes on after the tag is complete: byte by byte, the last four calls bring only
        // audio, which must change neither status nor tag.
        for (qsizetype at = 0; at < stream.size(); at += piece)
            collector.feed(QByteArrayView(stream).sliced(at, qMin(piece, stream.size() - at)));
        QCOMPARE(collector.status(), Status::Complete);
        QCOMPARE(collector.takeTag(), stream.first(5010));
        // The tag is handed over once; a second call finds nothing.
        QVERIFY(collector.takeTag().isEmpty());
    }

    void givesUpWhereThereIsNoTagToRead_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<qsizetype>("limit");
        QTest::addRow("audio first") << QByteArray("\xFF\xFB\x90\x64", 4) << qsizetype(1 << 20);
        QTest::addRow("not quite ID3") << QByteArray("IDX") << qsizetype(1 << 20);
        QTest::addRow("a broken header")
            << header(9, 0, 10) + QByteArray(20, 'x') << qsizetype(1 << 20);
        // The tag would take 2010 bytes against a limit of 1000.
        QTest::addRow("larger than the limit") << taggedStream(2000) << qsizetype(1000);
    }
    void givesUpWhereThereIsNoTagToRead() {
        QFETCH(QByteArray, stream);
        QFETCH(qsizetype, limit);
        Id3v2Collector collector(limit);
        // Single bytes make the collector decide across calls, and NoTag must then hold while the
        // rest of the stream comes in.
        for (char c : stream)
            collector.feed(QByteArrayView(&c, 1));
        QCOMPARE(collector.status(), Status::NoTag);
        QVERIFY(collector.takeTag().isEmpty());
    }

    void aStreamCutInsideTheTagLeavesItIncomplete() {
        Id3v2Collector collector(1 << 20);
        // The whole tag is 510 bytes, so 300 leave it open and nothing can be taken yet.
        QCOMPARE(collector.feed(taggedStream(500).first(300)), Status::NeedMore);
        QVERIFY(collector.takeTag().isEmpty());
        collector.giveUp();
        // These 300 bytes would be enough to fill the missing 210, so NoTag shows that giving up
        // is final.
        QCOMPARE(collector.feed(QByteArray(300, 'x')), Status::NoTag);
    }
};

QTEST_GUILESS_MAIN(TestMp3Stream)
#include "tst_mp3stream.moc"
