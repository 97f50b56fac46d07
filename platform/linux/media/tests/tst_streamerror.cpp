// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Which failure a stream's error is, and whether time can mend it (a song
// that has played then keeps trying): plain facts in, no GStreamer running
// (its headers only give the codes' values).

#include "platform/linux/media/gstreamer/feedfacts.h"
#include "platform/linux/media/gstreamer/streamerror.h"

#include <QTest>

#include <gst/gst.h>

// Builds plain facts about a failed stream and checks the verdict classifyStreamError draws from
// them: the kind of failure, whether another try may help, whether ranges were refused and whether
// the song had in fact ended. The facts come in three ways: a request's outcome filled in by hand,
// the feedfacts helpers, or a GStreamer domain and code. The tests share no state. Some classify,
// change a few fields and classify again, to pin which facts count. Rows of a table drive the
// tests, and the metatype declarations let these two types be columns.
Q_DECLARE_METATYPE(NetError)
Q_DECLARE_METATYPE(StreamErrorFacts)

namespace {
// The error domains by the names GStreamer gives their quarks. A code means something only
// together with its domain: GST_RESOURCE_ERROR_BUSY and GST_STREAM_ERROR_TYPE_NOT_FOUND are both
// 4, yet the rows below expect NoAudioOutput for one and NotMp3 for the other.
const QByteArray kResource("gst-resource-error-quark");
const QByteArray kStream("gst-stream-error-quark");
const QByteArray kCore("gst-core-error-quark");
const QByteArray kLibrary("gst-library-error-quark");

// Whether a sink posted the error. Unscoped, so that it compares with the int the table carries;
// aPipelineError turns it back into the fromSink flag.
enum From { Sink, Elsewhere };
} // namespace

// Qt Test calls a slot once for each row its namesake ending in _data has added. QFETCH finds a
// column by the variable's name, so a column and its variable must be renamed together.
class TestStreamError : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A request for the song's bytes that failed: how its connection
    // ended, and the stream's last answer.
    void aFailedRequest_data() {
        // Values are streamed in the order of these columns and must have exactly the column's
        // type. That is why the byte counts are written qint64(0): a bare 0 is an int and stops
        // the test at run time.
        QTest::addColumn<NetError>("error");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("hasPlayed");
        QTest::addColumn<PlaybackEngine::Failure>("failure");
        QTest::addColumn<bool>("transient");
        using F = PlaybackEngine::Failure;
        using E = NetError;

        // The server's answer comes first, however the connection ended.
        QTest::addRow("404") << E::Other << 404 << qint64(0) << false << F::NotFound << false;
        // The connection itself ended without an error here, so the status alone must give the
        // failure.
        QTest::addRow("410") << E::None << 410 << qint64(0) << false << F::NotFound << false;
        // By its connection this would be a lost one worth retrying, like the 206 that timed out
        // further down. The 404 overrules the bytes held and the playing, and makes the failure
        // final.
        QTest::addRow("404 on a read error mid-song")
            << E::TimedOut << 404 << qint64(90000) << true << F::NotFound << false;
        QTest::addRow("3xx") << E::None << 302 << qint64(0) << false << F::RedirectLoop << false;
        QTest::addRow("500") << E::Other << 500 << qint64(0) << false << F::ServerError << false;
        // These three share ServerError with the 500 above and differ only in being worth another
        // try, so the failure alone does not tell whether to retry.
        for (const int status : {502, 503, 504})
            QTest::addRow("%d, a server between restarts", status)
                << E::Other << status << qint64(0) << false << F::ServerError << true;
        QTest::addRow("403") << E::Other << 403 << qint64(0) << false << F::ServerError << false;

        // No answer from a server.
        QTest::addRow("name does not resolve, after an answer")
            << E::NameUnknown << 200 << qint64(0) << false << F::HostNotFound << true;
        // A status of -1 stands for no answer yet. The verdict must be the same as with the 200
        // above, which may be left from an earlier answer.
        QTest::addRow("name does not resolve, before any answer")
            << E::NameUnknown << -1 << qint64(0) << false << F::HostNotFound << true;
        // Having played does not turn an unresolved name into ConnectionLost: the more exact cause
        // is kept.
        QTest::addRow("name does not resolve, reconnecting a song that played")
            << E::NameUnknown << 206 << qint64(0) << true << F::HostNotFound << true;
        QTest::addRow("refused") << E::Refused << -1 << qint64(0) << false << F::ConnectionRefused
                                 << true;

        // The connection: silent, broken, or ended short.
        QTest::addRow("silent after the headers")
            << E::TimedOut << 200 << qint64(0) << false << F::NotResponding << true;
        // Bytes received separate a broken connection from a silent server: 4096 bytes give
        // ConnectionLost, while the row above, with none, gives NotResponding.
        QTest::addRow("broken after some bytes")
            << E::Other << 200 << qint64(4096) << false << F::ConnectionLost << true;
        // The same TimedOut as in the silent row, but 300000 bytes had come and the song had
        // played, so the connection was lost rather than never answering.
        QTest::addRow("timed out after some of the song")
            << E::TimedOut << 206 << qint64(300000) << true << F::ConnectionLost << true;
        QTest::addRow("refused while reconnecting a song that played")
            << E::Refused << -1 << qint64(0) << true << F::ConnectionRefused << true;
        // No network error at all: the answer finished in good order, only too early. An error of
        // None must therefore not be read as success.
        QTest::addRow("the answer ended short mid-song")
            << E::None << 206 << qint64(900000) << true << F::ConnectionLost << true;
        QTest::addRow("closed or reset by the server")
            << E::Closed << 200 << qint64(8192) << true << F::ConnectionLost << true;
        // Closed means ConnectionLost even with no byte and no status, unlike TimedOut and
        // Canceled, which give NotResponding when nothing has come.
        QTest::addRow("closed before a byte")
            << E::Closed << -1 << qint64(0) << false << F::ConnectionLost << true;
        QTest::addRow("ended by the program before a byte")
            << E::Canceled << 200 << qint64(0) << false << F::NotResponding << true;
    }
    void aFailedRequest() {
        QFETCH(NetError, error);
        QFETCH(int, httpStatus);
        QFETCH(qint64, bytes);
        QFETCH(bool, hasPlayed);
        QFETCH(PlaybackEngine::Failure, failure);
        QFETCH(bool, transient);
        StreamErrorFacts facts;
        // Filling in the request is what makes these the facts of a failed request; aPipelineError
        // leaves it unset and gives a domain and code instead.
        facts.request = RequestOutcome{.error = error};
        facts.httpStatus = httpStatus;
        facts.bytesReceived = bytes;
        facts.hasPlayed = hasPlayed;
        const StreamErrorVerdict verdict = classifyStreamError(facts);
        QCOMPARE(verdict.failure, failure);
        QCOMPARE(verdict.transient, transient);
        // Neither flag may be set by the rows above: refused ranges are expected from a GStreamer
        // seek error, and an ended song from a 416, which this table does not hold.
        QVERIFY(!verdict.rangesRefused);
        QVERIFY(!verdict.songEnded);
        // Decided from the request alone: no GStreamer code, no text, and
        // how the request reached its server (reachOf's) changes nothing.
        facts.domain = kResource;
        // Misleading on purpose: alone, this code gives NotFound, and the text names both a
        // resolver and a refusal. With a request present, the whole verdict must stay equal to the
        // first one.
        facts.code = GST_RESOURCE_ERROR_NOT_FOUND;
        facts.text = QStringLiteral("Could not resolve host: connection refused");
        facts.request->requestSent = true;
        facts.request->viaProxy = true;
        QCOMPARE(classifyStreamError(facts), verdict);
    }

    // What the song feed's own helpers say of its failures, read by the
    // same rules: Qt's errors, the proxy's alike, and a kept file.
    void theFeedsFacts_data() {
        QTest::addColumn<StreamErrorFacts>("facts");
        QTest::addColumn<PlaybackEngine::Failure>("failure");
        QTest::addColumn<bool>("transient");
        using F = PlaybackEngine::Failure;
        using E = QNetworkReply;
        // Every row passes this same text, so that theFeedsFacts can check the helpers hand it on
        // unchanged.
        const QString text = QStringLiteral("as Qt says it");
        QTest::addRow("refused") << feedfacts::networkFacts(E::ConnectionRefusedError, text)
                                 << F::ConnectionRefused << true;
        // A proxy's refusal is classed like the server's own, and so is a proxy without an address
        // below.
        QTest::addRow("the proxy refused")
            << feedfacts::networkFacts(E::ProxyConnectionRefusedError, text) << F::ConnectionRefused
            << true;
        QTest::addRow("no address")
            << feedfacts::networkFacts(E::HostNotFoundError, text) << F::HostNotFound << true;
        QTest::addRow("the proxy has no address")
            << feedfacts::networkFacts(E::ProxyNotFoundError, text) << F::HostNotFound << true;
        QTest::addRow("closed") << feedfacts::networkFacts(E::RemoteHostClosedError, text)
                                << F::ConnectionLost << true;
        QTest::addRow("timed out")
            << feedfacts::networkFacts(E::TimeoutError, text) << F::NotResponding << true;
        // The row adds no byte count, so a read that broke off is classed as a silent server. With
        // bytes received, a broken connection is ConnectionLost, as in aFailedRequest.
        QTest::addRow("an answer that broke off")
            << feedfacts::readFacts(text) << F::NotResponding << true;
        // A file on disk involves no network that could recover, so this is the one row here that
        // is not transient.
        QTest::addRow("a kept file that cannot be opened")
            << feedfacts::keptFileFacts(text) << F::Other << false;
    }
    void theFeedsFacts() {
        QFETCH(StreamErrorFacts, facts);
        QFETCH(PlaybackEngine::Failure, failure);
        QFETCH(bool, transient);
        const StreamErrorVerdict verdict = classifyStreamError(facts);
        QCOMPARE(verdict.failure, failure);
        QCOMPARE(verdict.transient, transient);
        QCOMPARE(facts.text, QStringLiteral("as Qt says it"));
    }

    // An error the pipeline posted on its bus, in GStreamer's terms.
    void aPipelineError_data() {
        QTest::addColumn<QByteArray>("domain");
        QTest::addColumn<int>("code");
        // Holds a From value as an int, hence the casts in the rows.
        QTest::addColumn<int>("from");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("hasPlayed");
        QTest::addColumn<PlaybackEngine::Failure>("failure");
        QTest::addColumn<bool>("transient");
        using F = PlaybackEngine::Failure;

        QTest::addRow("not found") << kResource << int(GST_RESOURCE_ERROR_NOT_FOUND)
                                   << int(Elsewhere) << qint64(0) << false << F::NotFound << false;
        QTest::addRow("cannot open") << kResource << int(GST_RESOURCE_ERROR_OPEN_READ)
                                     << int(Elsewhere) << qint64(0) << false << F::Other << false;
        // The one row expected to set rangesRefused. It must also be transient, as the flag is
        // about how the next try is made.
        QTest::addRow("a range answered with the whole file")
            << kResource << int(GST_RESOURCE_ERROR_SEEK) << int(Elsewhere) << qint64(900000) << true
            << F::ConnectionLost << true;
        // This row and the next differ only in bytes: 4096 give ConnectionLost, 0 gives
        // NotResponding, the same split as for a failed request.
        QTest::addRow("a read broken off")
            << kResource << int(GST_RESOURCE_ERROR_READ) << int(Elsewhere) << qint64(4096) << false
            << F::ConnectionLost << true;
        QTest::addRow("a read silent from the start")
            << kResource << int(GST_RESOURCE_ERROR_READ) << int(Elsewhere) << qint64(0) << false
            << F::NotResponding << true;
        // The stream domain alone does not mean a wrong format: a general failure there stays
        // Other, and only the codes looped over below give NotMp3.
        QTest::addRow("flow error") << kStream << int(GST_STREAM_ERROR_FAILED) << int(Elsewhere)
                                    << qint64(8192) << true << F::Other << false;

        // What came is no MP3.
        QTest::addRow("no decoder (an HTML page)")
            << kCore << int(GST_CORE_ERROR_MISSING_PLUGIN) << int(Elsewhere) << qint64(512) << false
            << F::NotMp3 << false;
        for (const auto& [name, code] :
             {std::pair{"type not found", GST_STREAM_ERROR_TYPE_NOT_FOUND},
              std::pair{"wrong type", GST_STREAM_ERROR_WRONG_TYPE},
              std::pair{"codec not found", GST_STREAM_ERROR_CODEC_NOT_FOUND},
              std::pair{"cannot decode", GST_STREAM_ERROR_DECODE},
              std::pair{"cannot demux", GST_STREAM_ERROR_DEMUX},
              std::pair{"bad format", GST_STREAM_ERROR_FORMAT}})
            QTest::addRow("%s", name) << kStream << int(code) << int(Elsewhere) << qint64(512)
                                      << false << F::NotMp3 << false;

        // The sound output.
        QTest::addRow("sink busy") << kResource << int(GST_RESOURCE_ERROR_BUSY) << int(Sink)
                                   << qint64(4096) << false << F::NoAudioOutput << false;
        QTest::addRow("sink cannot open")
            << kResource << int(GST_RESOURCE_ERROR_OPEN_WRITE) << int(Sink) << qint64(4096) << false
            << F::NoAudioOutput << false;
        // Writing fails here as well, but not in a sink, so the sound output must not be blamed.
        QTest::addRow("write error, not a sink")
            << kResource << int(GST_RESOURCE_ERROR_WRITE) << int(Elsewhere) << qint64(4096) << false
            << F::Other << false;
        // This row and the next have the same domain and code. Only the element that posted the
        // error differs, which shows that fromSink decides.
        QTest::addRow("any other error from a sink")
            << kLibrary << int(GST_LIBRARY_ERROR_INIT) << int(Sink) << qint64(0) << false
            << F::NoAudioOutput << false;
        QTest::addRow("any other error")
            << kLibrary << int(GST_LIBRARY_ERROR_INIT) << int(Elsewhere) << qint64(0) << false
            << F::Other << false;
    }
    void aPipelineError() {
        QFETCH(QByteArray, domain);
        QFETCH(int, code);
        QFETCH(int, from);
        QFETCH(qint64, bytes);
        QFETCH(bool, hasPlayed);
        QFETCH(PlaybackEngine::Failure, failure);
        QFETCH(bool, transient);
        StreamErrorFacts facts;
        facts.domain = domain;
        facts.code = code;
        // A good answer, so that the status settles nothing and the verdict has to come from the
        // domain, the code, the sink and the bytes.
        facts.httpStatus = 200;
        facts.fromSink = from == Sink;
        facts.bytesReceived = bytes;
        facts.hasPlayed = hasPlayed;
        const StreamErrorVerdict verdict = classifyStreamError(facts);
        QCOMPARE(verdict.failure, failure);
        QCOMPARE(verdict.transient, transient);
        // Only a range answered with the whole song sends the next try to the first byte.
        QCOMPARE(verdict.rangesRefused, domain == kResource && code == GST_RESOURCE_ERROR_SEEK);
        QVERIFY(!verdict.songEnded);
        // Its message is for the log: a resolver named in it changes nothing.
        facts.text = QStringLiteral("Could not resolve host name");
        QCOMPARE(classifyStreamError(facts), verdict);
    }

    // A 416 to the range asked from where the bytes stopped: the song is
    // whole, what arrived plays. A 416 before any byte is a server fault.
    void rangePastTheEndEndsTheSong_data() {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("hasPlayed");
        QTest::addColumn<bool>("songEnded");
        // Bytes held are enough without playing, and the next row shows that having played is
        // enough without bytes. With neither, a 416 is a plain ServerError.
        QTest::addRow("416 after every byte came") << 416 << qint64(100310) << false << true;
        QTest::addRow("416 to a reconnect after playing") << 416 << qint64(0) << true << true;
        QTest::addRow("416 before any byte") << 416 << qint64(0) << false << false;
        // The same bytes as in the first row, so only the status keeps this song from counting as
        // ended.
        QTest::addRow("500 after bytes") << 500 << qint64(100310) << false << false;
        QTest::addRow("200, connection broke") << 200 << qint64(100310) << true << false;
    }
    void rangePastTheEndEndsTheSong() {
        QFETCH(int, httpStatus);
        QFETCH(qint64, bytes);
        QFETCH(bool, hasPlayed);
        QFETCH(bool, songEnded);
        // Every row starts from the same Qt error, even the 200, so differences in the verdict
        // come from the three fields set next.
        StreamErrorFacts facts =
            feedfacts::networkFacts(QNetworkReply::UnknownContentError,
                                    QStringLiteral("the server answered %1").arg(httpStatus));
        facts.httpStatus = httpStatus;
        facts.bytesReceived = bytes;
        facts.hasPlayed = hasPlayed;
        const StreamErrorVerdict verdict = classifyStreamError(facts);
        QCOMPARE(verdict.songEnded, songEnded);
        // An ended song must not be marked for another try. Rows that have not ended pass here
        // whatever their transient flag.
        QVERIFY(!verdict.transient || !songEnded);
        // An ended song still carries ServerError, so code reading a verdict must look at
        // songEnded to tell a whole song from a fault. The 200 row is left out of this check.
        if (songEnded || httpStatus >= 400)
            QCOMPARE(verdict.failure, PlaybackEngine::Failure::ServerError);
    }

    // A server that answers again and again without a byte not held already
    // is not tried further, however its last answer ended.
    void noMoreToComeIsFinal_data() {
        // The expected verdict is the same for all rows, so the table holds input only.
        QTest::addColumn<int>("error"); // QNetworkReply::NetworkError
        QTest::addColumn<int>("httpStatus");
        QTest::addRow("cut, 200") << int(QNetworkReply::RemoteHostClosedError) << 200;
        QTest::addRow("reset, 206") << int(QNetworkReply::UnknownNetworkError) << 206;
        QTest::addRow("ended short, 200") << int(QNetworkReply::NoError) << 200;
    }
    void noMoreToComeIsFinal() {
        QFETCH(int, error);
        QFETCH(int, httpStatus);
        StreamErrorFacts facts = feedfacts::networkFacts(QNetworkReply::NetworkError(error), {});
        facts.httpStatus = httpStatus;
        facts.bytesReceived = 100000;
        facts.hasPlayed = true;
        // Checked first to show that these facts are worth retrying by themselves. Otherwise the
        // final verdict below could pass for some other reason.
        QVERIFY(classifyStreamError(facts).transient); // a cut, as such
        // The one fact changed between the two calls: it overrules the bytes, the playing and the
        // kind of cut.
        facts.noMoreToCome = true;
        const StreamErrorVerdict verdict = classifyStreamError(facts);
        QCOMPARE(verdict.failure, PlaybackEngine::Failure::SongIncomplete);
        QVERIFY(!verdict.transient);
    }
};

// Makes a main without an application object, enough here as nothing waits on an event loop. The
// moc file is included after it because the class, with its Q_OBJECT, is defined in this source
// file and must be known by then.
QTEST_APPLESS_MAIN(TestStreamError)
#include "tst_streamerror.moc"
