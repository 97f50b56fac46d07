// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Which failure a stream's error is, and whether time can mend it (a song
// that has played then keeps trying): plain
// facts in, no GStreamer running (its headers only give the codes' values).

#include "platform/linux/media/gstreamer/streamerror.h"

#include <QTest>

#include <gst/gst.h>

namespace {
// Checks classifyStreamError against two tables of hand-made StreamErrorFacts. The first table
// covers the failure named and whether it is transient, the second when a 416 means the song has
// ended. Each row is one error as the classifier would be told of it: domain, code, HTTP status,
// message, origin, bytes received and whether the song had played. Many neighbouring rows differ
// in a single fact, which shows the fact that decides. The domains are written out as quark names,
// so nothing has to ask GStreamer for them.
const QByteArray kResource("gst-resource-error-quark");
const QByteArray kStream("gst-stream-error-quark");
const QByteArray kCore("gst-core-error-quark");
const QByteArray kLibrary("gst-library-error-quark");

// Shorthand for the table only: classifies turns it into the fromNetwork and fromSink flags.
// Elsewhere leaves both false, and no value sets both. Rows store it as int, which needs no
// metatype.
enum From { Source, Sink, Elsewhere };
} // namespace

class TestStreamError : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void classifies_data() {
        QTest::addColumn<QByteArray>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("hasPlayed");
        QTest::addColumn<PlaybackEngine::Failure>("failure");
        QTest::addColumn<bool>("transient");
        using F = PlaybackEngine::Failure;
        const QString none;

        // The server's answer comes first, whatever GStreamer called it.
        QTest::addRow("404") << kResource << int(GST_RESOURCE_ERROR_NOT_FOUND) << 404 << none
                             << int(Source) << qint64(0) << false << F::NotFound << false;
        QTest::addRow("410") << kResource << int(GST_RESOURCE_ERROR_READ) << 410 << none
                             << int(Source) << qint64(0) << false << F::NotFound << false;
        // Bytes received and a song already playing do not soften a 404: "broken mid-song" has the
        // same code with status 206 and is ConnectionLost.
        QTest::addRow("404 on a read error mid-song")
            << kResource << int(GST_RESOURCE_ERROR_READ) << 404 << none << int(Source)
            << qint64(90000) << true << F::NotFound << false;
        QTest::addRow("3xx") << kResource << int(GST_RESOURCE_ERROR_OPEN_READ) << 302 << none
                             << int(Source) << qint64(0) << false << F::RedirectLoop << false;
        QTest::addRow("500") << kResource << int(GST_RESOURCE_ERROR_OPEN_READ) << 500 << none
                             << int(Source) << qint64(0) << false << F::ServerError << false;
        // The same facts as the 500 row but for the status, and here transient is true. The
        // failure stays ServerError, so only the flag tells the two apart.
        for (const int status : {502, 503, 504})
            QTest::addRow("%d, a server between restarts", status)
                << kResource << int(GST_RESOURCE_ERROR_OPEN_READ) << status << none << int(Source)
                << qint64(0) << false << F::ServerError << true;
        // A refusal of access has no failure of its own: it is a ServerError, and not transient.
        QTest::addRow("403") << kResource << int(GST_RESOURCE_ERROR_NOT_AUTHORIZED) << 403 << none
                             << int(Source) << qint64(0) << false << F::ServerError << false;

        // No answer from a server.
        QTest::addRow("name does not resolve")
            << kResource << int(GST_RESOURCE_ERROR_NOT_FOUND) << 200
            << QStringLiteral("Could not RESOLVE host name") << int(Source) << qint64(0) << false
            << F::HostNotFound << true;
        // A status of -1 stands for no HTTP answer. With no message to go by, the code and the
        // network origin are enough for HostNotFound.
        QTest::addRow("not found before any answer")
            << kResource << int(GST_RESOURCE_ERROR_NOT_FOUND) << -1 << none << int(Source)
            << qint64(0) << false << F::HostNotFound << true;
        // Only the origin differs from the row above, yet both the failure and the transient flag
        // change.
        QTest::addRow("not found, not from the network")
            << kResource << int(GST_RESOURCE_ERROR_NOT_FOUND) << -1 << none << int(Elsewhere)
            << qint64(0) << false << F::NotFound << false;
        QTest::addRow("cannot open, refused")
            << kResource << int(GST_RESOURCE_ERROR_OPEN_READ) << -1
            << QStringLiteral("Could not connect: Connection refused") << int(Source) << qint64(0)
            << false << F::ConnectionRefused << true;
        // With no status, the message separates this from the refused row above. It also shows
        // that OPEN_READ_WRITE counts as a failure to open, like OPEN_READ.
        QTest::addRow("cannot open, resolving")
            << kResource << int(GST_RESOURCE_ERROR_OPEN_READ_WRITE) << -1
            << QStringLiteral("Error resolving name") << int(Source) << qint64(0) << false
            << F::HostNotFound << true;
        QTest::addRow("cannot open, not from the network")
            << kResource << int(GST_RESOURCE_ERROR_OPEN_READ) << -1 << none << int(Elsewhere)
            << qint64(0) << false << F::Other << false;

        // The connection: silent, broken, or no range honoured.
        QTest::addRow("silent after the headers")
            << kResource << int(GST_RESOURCE_ERROR_READ) << 200 << none << int(Source) << qint64(0)
            << false << F::NotResponding << true;
        // Only the byte count differs from the row above: 0 bytes is NotResponding, 4096 is
        // ConnectionLost.
        QTest::addRow("broken after some bytes")
            << kResource << int(GST_RESOURCE_ERROR_READ) << 200 << none << int(Source)
            << qint64(4096) << false << F::ConnectionLost << true;
        // A timeout in the message does not make this NotResponding, since 300000 bytes had
        // arrived.
        QTest::addRow("timed out after some of the song")
            << kResource << int(GST_RESOURCE_ERROR_READ) << 206
            << QStringLiteral("Socket I/O timed out") << int(Source) << qint64(300000) << true
            << F::ConnectionLost << true;
        // The facts of "cannot open, refused" except that the song has played: the refusal keeps
        // its name and does not become ConnectionLost.
        QTest::addRow("refused while reconnecting a song that played")
            << kResource << int(GST_RESOURCE_ERROR_OPEN_READ) << -1
            << QStringLiteral("Could not connect: Connection refused") << int(Source) << qint64(0)
            << true << F::ConnectionRefused << true;
        QTest::addRow("broken mid-song")
            << kResource << int(GST_RESOURCE_ERROR_READ) << 206 << none << int(Source)
            << qint64(900000) << true << F::ConnectionLost << true;
        // The one row with a SEEK error, and so the one where classifies expects rangesRefused.
        QTest::addRow("a range answered with the whole file")
            << kResource << int(GST_RESOURCE_ERROR_SEEK) << 200 << none << int(Source)
            << qint64(900000) << true << F::ConnectionLost << true;
        QTest::addRow("flow error from the source (reset)")
            << kStream << int(GST_STREAM_ERROR_FAILED) << 200 << none << int(Source) << qint64(8192)
            << true << F::ConnectionLost << true;
        // The same stream error with the same 8192 bytes as the row above. Away from the source it
        // says nothing of the connection, so it is Other and not transient.
        QTest::addRow("flow error elsewhere")
            << kStream << int(GST_STREAM_ERROR_FAILED) << 200 << none << int(Elsewhere)
            << qint64(8192) << true << F::Other << false;

        // What came is no MP3.
        QTest::addRow("no decoder (an HTML page)")
            << kCore << int(GST_CORE_ERROR_MISSING_PLUGIN) << 200 << none << int(Elsewhere)
            << qint64(512) << false << F::NotMp3 << false;
        // Each pair has the same type, a C string and a GstStreamError, which the braced list
        // needs to deduce its own. The name goes through "%s" because addRow takes a printf
        // format.
        for (const auto& [name, code] :
             {std::pair{"type not found", GST_STREAM_ERROR_TYPE_NOT_FOUND},
              std::pair{"wrong type", GST_STREAM_ERROR_WRONG_TYPE},
              std::pair{"codec not found", GST_STREAM_ERROR_CODEC_NOT_FOUND},
              std::pair{"cannot decode", GST_STREAM_ERROR_DECODE},
              std::pair{"cannot demux", GST_STREAM_ERROR_DEMUX},
              std::pair{"bad format", GST_STREAM_ERROR_FORMAT}})
            QTest::addRow("%s", name) << kStream << int(code) << 200 << none << int(Elsewhere)
                                      << qint64(512) << false << F::NotMp3 << false;

        // The sound output.
        QTest::addRow("sink busy")
            << kResource << int(GST_RESOURCE_ERROR_BUSY) << 200 << none << int(Sink) << qint64(4096)
            << false << F::NoAudioOutput << false;
        QTest::addRow("sink cannot open")
            << kResource << int(GST_RESOURCE_ERROR_OPEN_WRITE) << 200 << none << int(Sink)
            << qint64(4096) << false << F::NoAudioOutput << false;
        // A write error means NoAudioOutput only when a sink reports it; from elsewhere it is
        // Other.
        QTest::addRow("write error, not a sink")
            << kResource << int(GST_RESOURCE_ERROR_WRITE) << 200 << none << int(Elsewhere)
            << qint64(4096) << false << F::Other << false;
        // The origin decides here: the next row has the same domain and code but no sink, and
        // expects Other.
        QTest::addRow("any other error from a sink")
            << kLibrary << int(GST_LIBRARY_ERROR_INIT) << 200 << none << int(Sink) << qint64(0)
            << false << F::NoAudioOutput << false;
        QTest::addRow("any other error")
            << kLibrary << int(GST_LIBRARY_ERROR_INIT) << 200 << none << int(Elsewhere) << qint64(0)
            << false << F::Other << false;
    }
    void classifies() {
        QFETCH(QByteArray, domain);
        QFETCH(int, code);
        QFETCH(int, httpStatus);
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(qint64, bytes);
        QFETCH(bool, hasPlayed);
        QFETCH(PlaybackEngine::Failure, failure);
        QFETCH(bool, transient);
        StreamErrorFacts facts;
        facts.domain = domain;
        facts.code = code;
        facts.httpStatus = httpStatus;
        facts.text = text;
        // An int column compared with the enum: Source gives true here and false on the next line,
        // Sink the reverse.
        facts.fromNetwork = from == Source;
        facts.fromSink = from == Sink;
        facts.bytesReceived = bytes;
        facts.hasPlayed = hasPlayed;
        const StreamErrorVerdict verdict = classifyStreamError(facts);
        QCOMPARE(verdict.failure, failure);
        QCOMPARE(verdict.transient, transient);
        // Only a range answered with the whole song sends the next try to the first byte.
        QCOMPARE(verdict.rangesRefused, domain == kResource && code == GST_RESOURCE_ERROR_SEEK);
        // No row of this table has status 416, so none may end the song.
        QVERIFY(!verdict.songEnded);
    }

    // A 416 to the range asked from where the bytes stopped: the song is
    // whole, what arrived plays. A 416 before any byte is a server fault.
    void rangePastTheEndEndsTheSong_data() {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("hasPlayed");
        QTest::addColumn<bool>("songEnded");
        // Either sign of earlier data is enough for a 416 to end the song: here 100310 bytes with
        // nothing played, in the next row 0 bytes after playing.
        QTest::addRow("416 after every byte came") << 416 << qint64(100310) << false << true;
        QTest::addRow("416 to a reconnect after playing") << 416 << qint64(0) << true << true;
        QTest::addRow("416 before any byte") << 416 << qint64(0) << false << false;
        // Bytes alone do not end a song: the same 100310 with a 500 leaves songEnded false.
        QTest::addRow("500 after bytes") << 500 << qint64(100310) << false << false;
        QTest::addRow("200, connection broke") << 200 << qint64(100310) << true << false;
    }
    // Domain, code and origin are fixed to a read error from the network, so that only status,
    // bytes and hasPlayed vary. The message is left at its default.
    void rangePastTheEndEndsTheSong() {
        QFETCH(int, httpStatus);
        QFETCH(qint64, bytes);
        QFETCH(bool, hasPlayed);
        QFETCH(bool, songEnded);
        StreamErrorFacts facts;
        facts.domain = kResource;
        facts.code = GST_RESOURCE_ERROR_READ;
        facts.httpStatus = httpStatus;
        facts.fromNetwork = true;
        facts.bytesReceived = bytes;
        facts.hasPlayed = hasPlayed;
        const StreamErrorVerdict verdict = classifyStreamError(facts);
        QCOMPARE(verdict.songEnded, songEnded);
        // A song that has ended must not also be marked transient, or the verdict would ask for a
        // retry of something complete.
        QVERIFY(!verdict.transient || !songEnded);
        // Covers the three 416 rows and the 500 row; the 200 row skips it. A 416 is ServerError
        // whether or not the song ended, so failure alone cannot tell those cases apart: songEnded
        // has to be read too.
        if (songEnded || httpStatus >= 400)
            QCOMPARE(verdict.failure, PlaybackEngine::Failure::ServerError);
    }
};

// No application object is created, as the classifier gets plain values and needs no event loop.
QTEST_APPLESS_MAIN(TestStreamError)
#include "tst_streamerror.moc"
