// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The ID3v2 tag reader the song feed uses: the header's size, and the tag
// taken from a stream's first bytes as they come.

#include "platform/linux/media/gstreamer/id3v2tag.h"

#include <QTest>

using id3v2::TagReader;
using Status = TagReader::Status;

namespace {

// An ID3v2 header: version, flags and a body size written synchsafe.
QByteArray header(int version, quint8 flags, quint32 body) {
    QByteArray h("ID3");
    // Byte 3 is the version, byte 4 the revision, kept at zero here, and byte 5 the flags. The
    // four size bytes follow at 6 to 9.
    h.append(char(version)).append('\0').append(char(flags));
    // Seven bits go into each byte, highest first, so 0x80 becomes 00 00 01 00. The mask keeps
    // every top bit clear, and a body size above 0x0FFFFFFF would lose its upper bits.
    for (int shift = 21; shift >= 0; shift -= 7)
        h.append(char((body >> shift) & 0x7F));
    return h;
}

// A tag of `body` bytes followed by the first bytes of an MP3 frame.
QByteArray taggedStream(qsizetype body) {
    // The stream is body + 14 bytes long, of which the tag is body + 10: the size in the header
    // leaves out the header's own ten bytes.
    return header(3, 0, quint32(body)) + QByteArray(body, 'x') + QByteArray("\xFF\xFB\x90\x64", 4);
}

// The limit the readers below are given. It counts the whole tag, header included.
constexpr qsizetype kMiB = 1024 * 1024;

} // namespace

// Qt Test runs each slot once per row of the _data slot that shares its name; a slot without one
// runs once.
class TestId3v2Tag : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tagSizes_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qsizetype>("size"); // -1: no tag
        QTest::addRow("v2.3") << header(3, 0, 98) << qsizetype(108);
        QTest::addRow("v2.2") << header(2, 0, 0) << qsizetype(10);
        // The size bytes are 00 00 01 00: 128 at seven bits a byte, so 138 with the header. Read
        // as plain binary they would be 256 and give 266.
        QTest::addRow("synchsafe, not plain binary") << header(4, 0, 0x80) << qsizetype(138);
        QTest::addRow("largest") << header(4, 0, 0x0FFFFFFF) << qsizetype(0x0FFFFFFF + 10);
        // The footer flag adds ten bytes after the body: 10 + 100 + 10.
        QTest::addRow("v2.4 footer") << header(4, 0x10, 100) << qsizetype(120);
        // The same flag bit in a version 3 header adds nothing: 10 + 100.
        QTest::addRow("footer flag before v2.4") << header(3, 0x10, 100) << qsizetype(110);
        QByteArray notSynchsafe = header(3, 0, 0);
        // Patched in by hand, as header() masks the top bit away.
        notSynchsafe[9] = char(0x80);
        QTest::addRow("size byte with its top bit") << notSynchsafe << qsizetype(-1);
        QTest::addRow("unknown version") << header(5, 0, 10) << qsizetype(-1);
        QByteArray badRevision = header(3, 0, 10);
        badRevision[4] = char(0xFF);
        QTest::addRow("revision 0xFF") << badRevision << qsizetype(-1);
        // One byte short of a full header, though all that is there is valid.
        QTest::addRow("too short") << header(3, 0, 10).first(9) << qsizetype(-1);
        QTest::addRow("an MP3 frame")
            << QByteArray("\xFF\xFB\x90\x64\0\0\0\0\0\0", 10) << qsizetype(-1);
        QTest::addRow("an HTML page") << QByteArray("<!DOCTYPE html>") << qsizetype(-1);
    }
    void tagSizes() {
        QFETCH(QByteArray, head);
        QFETCH(qsizetype, size);
        QCOMPARE(id3v2::tagSize(head).value_or(-1), size);
    }

    // A stream fed in pieces of a size, from its first byte or from a
    // later one: what the reader ends with, the tag's size and the tag.
    void readsTheTagFromTheStreamsFirstBytes_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<qsizetype>("piece");
        QTest::addColumn<qint64>("from"); // the stream's first byte's place
        QTest::addColumn<Status>("status");
        QTest::addColumn<qsizetype>("size"); // -1: not known
        const QByteArray tagged = taggedStream(5000);
        QTest::addRow("byte by byte")
            << tagged << qsizetype(1) << qint64(0) << Status::Complete << qsizetype(5010);
        QTest::addRow("header split across chunks")
            << tagged << qsizetype(7) << qint64(0) << Status::Complete << qsizetype(5010);
        QTest::addRow("tag split across chunks")
            << tagged << qsizetype(4096) << qint64(0) << Status::Complete << qsizetype(5010);
        QTest::addRow("in one chunk with the audio")
            << tagged << tagged.size() << qint64(0) << Status::Complete << qsizetype(5010);
        // The header is complete here, yet size() still gives -1 while the reader needs more.
        QTest::addRow("cut inside the tag") << tagged.first(3000) << qsizetype(512) << qint64(0)
                                            << Status::NeedMore << qsizetype(-1);
        QTest::addRow("cut inside the header")
            << tagged.first(6) << qsizetype(1) << qint64(0) << Status::NeedMore << qsizetype(-1);
        // Only 64 KiB of the body is supplied, so the verdict has to come from the size in the
        // header, not from counting bytes up to the limit.
        const QByteArray big = header(4, 0, quint32(kMiB)) + QByteArray(64 * 1024, 'x');
        QTest::addRow("a tag over 1 MiB: its size, not its bytes")
            << big << qsizetype(16 * 1024) << qint64(0) << Status::TooLarge << qsizetype(kMiB + 10);
        // The limit is inclusive: 10 + (kMiB - 10) is exactly kMiB. The filler runs ten bytes past
        // the tag, and those must not end up in it.
        const QByteArray justFits = header(3, 0, quint32(kMiB - 10)) + QByteArray(kMiB, 'x');
        QTest::addRow("a tag of exactly 1 MiB")
            << justFits << qsizetype(256 * 1024) << qint64(0) << Status::Complete << kMiB;
        QTest::addRow("no tag: audio first") << QByteArray("\xFF\xFB\x90\x64", 4) << qsizetype(1)
                                             << qint64(0) << Status::NoTag << qsizetype(-1);
        // Three bytes settle it; the reader does not wait for ten once the mark cannot match.
        QTest::addRow("no tag: not quite ID3")
            << QByteArray("IDX") << qsizetype(1) << qint64(0) << Status::NoTag << qsizetype(-1);
        // Spelled out because header() cannot write such a size byte. The explicit length keeps
        // the zero bytes, where a plain literal would end at the first.
        QTest::addRow("bad size: a byte with its top bit")
            << QByteArray("ID3\x03\x00\x00\x00\x00\x80\x00", 10) + QByteArray(300, 'x')
            << qsizetype(1) << qint64(0) << Status::NoTag << qsizetype(-1);
        QTest::addRow("bad version") << header(9, 0, 10) + QByteArray(20, 'x') << qsizetype(1)
                                     << qint64(0) << Status::NoTag << qsizetype(-1);
        QTest::addRow("a stream from later in the song")
            << tagged.sliced(100) << qsizetype(4096) << qint64(100) << Status::NoTag
            << qsizetype(-1);
    }
    void readsTheTagFromTheStreamsFirstBytes() {
        QFETCH(QByteArray, stream);
        QFETCH(qsizetype, piece);
        QFETCH(qint64, from);
        QFETCH(Status, status);
        QFETCH(qsizetype, size);
        TagReader reader(kMiB);
        // Feeding goes on after the reader has decided, so a final status must hold. The last
        // piece is trimmed: 5014 bytes in pieces of 4096 come as 4096 and 918.
        for (qsizetype at = 0; at < stream.size(); at += piece)
            reader.feed(from + at,
                        QByteArrayView(stream).sliced(at, qMin(piece, stream.size() - at)));
        QCOMPARE(reader.status(), status);
        QCOMPARE(reader.size(), size);
        const QByteArray tag = reader.takeTag();
        // first(size) is reached only for Complete, since size is -1 in the NeedMore and NoTag
        // rows. TooLarge has a size but yields no bytes.
        QCOMPARE(tag, status == Status::Complete ? stream.first(size) : QByteArray());
        // Taking the tag empties the reader, so a second call gets nothing.
        QVERIFY(reader.takeTag().isEmpty());
    }

    // Bytes that do not follow those read (a gap, or the same bytes again
    // from a resumed answer) end the reading; bytes after the end change
    // nothing.
    void onlyBytesInOrderMakeTheTag() {
        const QByteArray stream = taggedStream(500);
        TagReader gap(kMiB);
        QCOMPARE(gap.feed(0, QByteArrayView(stream).first(100)), Status::NeedMore);
        // Bytes 100 to 199 never came.
        QCOMPARE(gap.feed(200, QByteArrayView(stream).sliced(200, 100)), Status::NoTag);
        TagReader again(kMiB);
        QCOMPARE(again.feed(0, QByteArrayView(stream).first(100)), Status::NeedMore);
        // Bytes 50 to 99 come twice; the overlap is not trimmed off, even though 100 to 149 would
        // be new.
        QCOMPARE(again.feed(50, QByteArrayView(stream).sliced(50, 100)), Status::NoTag);
        TagReader done(kMiB);
        QCOMPARE(done.feed(0, stream), Status::Complete);
        // Out of place as well, but the tag is already complete, so neither status nor tag
        // changes.
        QCOMPARE(done.feed(9999, QByteArray("junk")), Status::Complete);
        QCOMPARE(done.takeTag(), stream.first(510));
        TagReader given(kMiB);
        // Given up before any byte, the reader refuses even a whole tag fed from offset 0.
        given.giveUp();
        QCOMPARE(given.feed(0, stream), Status::NoTag);
    }
};

QTEST_GUILESS_MAIN(TestId3v2Tag)
#include "tst_id3v2tag.moc"
