// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The real player against a local stream server that fails: faults said in
// plain words with the next song playing, a server that cannot be reached
// tried while the song is wanted, broken connections (closed, reset, gone
// silent, again and again) resumed where the song stood, a song that changed
// during the break, and a new song that starts from its own status whatever
// the last one was saying.

#include "platform/linux/media/tests/streamingfixture.h"

#include <algorithm>
#include <cmath>
#include <optional>

using namespace streaming;

namespace {

// Song time skipped or heard twice at a break fails a test from 0.2 s on.
// The listener reports it from 0.08 s (three frames): at a break today's
// output sometimes drops about 0.13 s of song after it ran dry, catching up
// with its clock (seen with a silent connection and with answers cut
// again and again): a fault left to the song store, which is not a resume
// from the wrong place.
constexpr double kSkipFails = 0.2;

double worstSkip(const QJsonObject& heard) {
    double worst = 0;
    for (const QJsonValue& skip : heard.value(QStringLiteral("skips")).toArray())
        worst = std::max(worst, std::abs(skip.toArray().at(1).toDouble()));
    return worst;
}

} // namespace

class TestMediaPlayerSetbacks : public StreamingTest {
    Q_OBJECT

private Q_SLOTS:
    void faultsSayWhatWentWrongAndTheNextUrlPlays_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("status");
        QTest::addRow("404") << song(1, QStringLiteral("404"))
                             << QStringLiteral("Song not found on the server");
        QTest::addRow("500") << song(1, QStringLiteral("500")) << QStringLiteral("Server error");
        QTest::addRow("html page")
            << song(1, QStringLiteral("html")) << QStringLiteral("Not an MP3 stream");
        QTest::addRow("html page declared MP3")
            << song(1, QStringLiteral("html-as-mp3")) << QStringLiteral("Not an MP3 stream");
        QTest::addRow("redirect loop") << song(1, QStringLiteral("redirect-loop"))
                                       << QStringLiteral("Server error: endless redirect");
        QTest::addRow("reset") << song(1, QStringLiteral("reset"))
                               << QStringLiteral("Connection lost");
        QTest::addRow("stall after headers")
            << song(1, QStringLiteral("stall")) << QStringLiteral("Server not responding");
        QTest::addRow("trickle") << song(1, QStringLiteral("trickle"))
                                 << QStringLiteral("Connection too slow");
    }
    void faultsSayWhatWentWrongAndTheNextUrlPlays() {
        QFETCH(QUrl, url);
        QFETCH(QString, status);
        auto player = makePlayer();
        QSignalSpy failures(player.get(), &MediaPlayer::playbackFailed);
        player->setUrl(url);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Failed, 30000),
                 qPrintable(player->statusText()));
        QCOMPARE(player->statusText(), status);
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures.at(0).at(0).toString(), status);
        expectHeard(*player, 6);
    }

    // A server that cannot be reached is no fault of the song: it is tried
    // for as long as the listener stays with it, and the next URL plays.
    void aServerThatCannotBeReachedIsTriedWhileTheSongIsWanted_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addRow("refused") << QUrl(
            QStringLiteral("http://127.0.0.1:%1/live/1.mp3").arg(closedPort()));
        QTest::addRow("unknown host")
            << QUrl(QStringLiteral("http://no-such-host.invalid/live/1.mp3"));
    }
    void aServerThatCannotBeReachedIsTriedWhileTheSongIsWanted() {
        QFETCH(QUrl, url);
        auto player = makePlayer();
        QSignalSpy failures(player.get(), &MediaPlayer::playbackFailed);
        player->setUrl(url);
        QTRY_COMPARE_WITH_TIMEOUT(player->statusText(),
                                  QStringLiteral("Cannot reach the server, trying again…"), 10000);
        QTest::qWait(2000);
        QCOMPARE(player->state(), MediaPlayer::State::Connecting);
        QCOMPARE(player->statusText(), QStringLiteral("Cannot reach the server, trying again…"));
        QCOMPARE(failures.count(), 0);
        expectHeard(*player, 6);
        QCOMPARE(failures.count(), 0);
    }

    // An answer that breaks partway, in the ways real connections break: a
    // clean close, a reset, a connection gone silent (no FIN, no RST: a NAT
    // that timed out), and every answer, ranges too, broken again and again.
    // The song plays to its end without a failure, asks on by ranges, and
    // nothing of it is skipped or heard twice: its tone steps every second,
    // so the recording says where in the song each moment is.
    void aBrokenAnswerResumesWhereTheSongStood_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("settings");
        QTest::addRow("closed at 40 %%") << QStringLiteral("cut") << QString();
        QTest::addRow("reset at 40 %%") << QStringLiteral("rst-mid") << QString();
        QTest::addRow("silent at 40 %%") << QStringLiteral("silent-mid") << QString();
        QTest::addRow("every answer closed after 24 kB, 3 times")
            << QStringLiteral("cut-every") << QStringLiteral("after=24000&times=3");
        QTest::addRow("every answer reset after 24 kB, 3 times")
            << QStringLiteral("cut-every") << QStringLiteral("after=24000&times=3&how=rst");
        QTest::addRow("silent before the first second")
            << QStringLiteral("cut-every") << QStringLiteral("after=8000&times=1&how=silent");
    }
    void aBrokenAnswerResumesWhereTheSongStood() {
        QFETCH(QString, mode);
        QFETCH(QString, settings);
        auto player = makePlayer();
        QSignalSpy failures(player.get(), &MediaPlayer::playbackFailed);
        const QUrl url = song(7, mode, 6,
                              QStringLiteral("tone=steps") +
                                  (settings.isEmpty() ? QString() : QLatin1Char('&') + settings));
        Listener listener(12.0, true);
        player->setUrl(url);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Finished, 40000),
                 qPrintable(player->statusText()));
        QCOMPARE(player->statusText(), QStringLiteral("Finished"));
        QCOMPARE(failures.count(), 0);
        const QString target = url.path() + QLatin1Char('?') + url.query();
        bool ranged = false;
        for (const QJsonObject& r : serverRequests())
            ranged |=
                r.value(QStringLiteral("target")).toString() == target &&
                r.value(QStringLiteral("range")).toString().startsWith(QLatin1String("bytes="));
        QVERIFY(ranged);
        const QJsonObject heard = listener.result();
        const QByteArray shown = QJsonDocument(heard).toJson(QJsonDocument::Compact);
        // Steps into seconds 1 to 5 of the 6 s song, none out of place.
        QVERIFY2(heard.value(QStringLiteral("marks")).toInt() >= 4, shown.constData());
        QVERIFY2(worstSkip(heard) < kSkipFails, shown.constData());
    }

    // A server that ignores ranges and cuts every answer at the same place
    // cannot send more: what it sent plays, a few more tries bring nothing
    // new, then the status says so and the song keeps its place for Play.
    void aServerThatCannotSendMoreIsToldAndLeftAlone() {
        auto player = makePlayer();
        QSignalSpy failures(player.get(), &MediaPlayer::playbackFailed);
        const QUrl url = song(7, QStringLiteral("cut-norange"), 10);
        const QString path = QStringLiteral("/_mode/cut-norange/");
        Listener listener(8.0);
        player->setUrl(url);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Playing, 15000),
                 qPrintable(player->statusText()));
        QVERIFY2(waitForState(*player, MediaPlayer::State::Failed, 30000),
                 qPrintable(player->statusText()));
        QCOMPARE(player->statusText(), QStringLiteral("The server does not send the whole song"));
        QCOMPARE(failures.count(), 1);
        // What it sent was heard: 40 % of the song, 4 s, before the words.
        const QJsonObject heard = listener.result();
        QCOMPARE(heard.value(QStringLiteral("song")).toInt(-1), 7);
        const double heardMs = (heard.value(QStringLiteral("ended")).toDouble() -
                                heard.value(QStringLiteral("began")).toDouble()) *
                               1000;
        QVERIFY2(heardMs >= 3000, QJsonDocument(heard).toJson(QJsonDocument::Compact).constData());
        int asked = 0;
        for (const QJsonObject& r : serverRequests())
            asked += r.value(QStringLiteral("target")).toString().contains(path);
        QCOMPARE(asked, 1 + 3); // the first answer, then three that brought nothing new
        QTest::qWait(3000);
        int later = 0;
        for (const QJsonObject& r : serverRequests())
            later += r.value(QStringLiteral("target")).toString().contains(path);
        QCOMPARE(later, asked);
    }

    // A server that sends every song from its first byte: the song is fetched
    // again from the top and goes on from where it broke off, without a failure.
    void aDroppedConnectionWithoutRangesGoesOnFromTheTop() {
        auto player = makePlayer();
        QSignalSpy failures(player.get(), &MediaPlayer::playbackFailed);
        const QUrl url = song(8, QStringLiteral("cut-once-norange"), 6);
        Listener listener(9.0);
        player->setUrl(url);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Finished, 30000),
                 qPrintable(player->statusText()));
        QCOMPARE(failures.count(), 0);
        int fetched = 0;
        for (const QJsonObject& r : serverRequests())
            fetched += r.value(QStringLiteral("target"))
                           .toString()
                           .contains(QStringLiteral("/_mode/cut-once-norange/"));
        QVERIFY2(fetched >= 2, qPrintable(QString::number(fetched)));
        const QJsonObject heard = listener.result();
        QCOMPARE(heard.value(QStringLiteral("song")).toInt(-1), 8);
        // Nothing heard twice: 6 s of song, so about 6 s of sound, never the
        // 8.4 s of a song whose first 40 % came twice.
        double silentMs = 0;
        for (const QJsonValue& silence : heard.value(QStringLiteral("silences")).toArray())
            silentMs += silence.toArray().at(1).toDouble();
        const double heardMs = (heard.value(QStringLiteral("ended")).toDouble() -
                                heard.value(QStringLiteral("began")).toDouble()) *
                                   1000 -
                               silentMs;
        QVERIFY2(heardMs < 7500, QJsonDocument(heard).toJson(QJsonDocument::Compact).constData());
    }

    // A song that changes on the server while its connection is down goes
    // on from where it stood in its new version: every request after the
    // break is one range naming the version heard (If-Range), the old
    // version's bytes are never joined to the new one's, and what is kept is
    // one version whole. Re-tagged, the new version's audio starts later
    // (its tag is longer): the place in it follows the tags' lengths, heard
    // on the tone that steps every second. Servers that do not heed If-Range
    // (a range of whatever version, or the whole song for any If-Range)
    // lead to the same.
    void aSongChangedDuringABreakGoesOnInItsNewVersion_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("newSong"); // what the path serves after the break; 0: unchanged
        QTest::addColumn<int>("tagPad");  // more bytes of ID3v2 tag in the new version
        QTest::addRow("another song") << QStringLiteral("paced") << 20 << 0;
        QTest::addRow("re-tagged") << QStringLiteral("paced") << 19 << 8192;
        QTest::addRow("re-tagged, If-Range ignored")
            << QStringLiteral("ifrange-ignored") << 19 << 8192;
        QTest::addRow("unchanged, the whole song for any If-Range")
            << QStringLiteral("ifrange-whole") << 0 << 0;
    }
    void aSongChangedDuringABreakGoesOnInItsNewVersion() {
        QFETCH(QString, mode);
        QFETCH(int, newSong);
        QFETCH(int, tagPad);
        const bool steps = newSong != 20;
        const QString tone = steps ? QStringLiteral("tone=steps") : QString();
        const auto reset = qScopeGuard([] { serverControl(QStringLiteral("reset")); });
        SongKeeperFixture songs(SongCache::kDefaultCapBytes);
        auto player = makePlayer({}, songs.keeper);
        const QUrl url = song(19, mode, 12, tone);
        player->setUrl(url);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Playing, 15000),
                 qPrintable(player->statusText()));
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() >= 3000, 10000);
        std::optional<Listener> across; // from before the break to after it
        if (steps)
            across.emplace(7.0, true);
        const double broke = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
        const qint64 brokeAtMs = player->positionMs();
        if (newSong)
            serverControl(
                QStringLiteral("version?glob=*/19.mp3&song=%1&tag=%2").arg(newSong).arg(tagPad));
        serverControl(QStringLiteral("drop"));
        // It plays on past the break: from what it held, in the old version's
        // bytes, or in the new version from the same place.
        QTRY_VERIFY_WITH_TIMEOUT(player->state() == MediaPlayer::State::Playing &&
                                     player->positionMs() >= brokeAtMs + 2000,
                                 15000);
        if (across) {
            const QJsonObject heard = across->result();
            const QByteArray shown = QJsonDocument(heard).toJson(QJsonDocument::Compact);
            // The break is short: what was held plays, the rest follows.
            double longest = 0;
            for (const QJsonValue& silence : heard.value(QStringLiteral("silences")).toArray())
                longest = std::max(longest, silence.toArray().at(1).toDouble());
            // A new version is asked from the place that matches, never
            // read again from its first byte at the server's pace.
            QVERIFY2(longest < 1000, shown.constData());
            QVERIFY2(worstSkip(heard) < kSkipFails, shown.constData());
        } else {
            Listener listener(2.0);
            QCOMPARE(listener.result().value(QStringLiteral("song")).toInt(-1), newSong);
        }

        // Ranges naming the version heard. A server that answered one with
        // another version is then asked for the song whole (a range it
        // answers cannot be trusted to be of the version it names, unless
        // its ETag says so); one that answers any If-Range with the whole
        // song is asked for the range alone, its answer's ETag read.
        QList<QJsonObject> after;
        for (const QJsonObject& r : serverRequests()) {
            const QString target = r.value(QStringLiteral("target")).toString();
            if (r.value(QStringLiteral("time")).toDouble() >= broke &&
                target.contains(QLatin1String("/19.mp3")) &&
                !target.contains(QLatin1String("/_control/")))
                after << r;
        }
        QVERIFY(!after.isEmpty());
        const bool wholeAfter = mode == QLatin1String("ifrange-ignored");
        const bool aloneAfter = mode == QLatin1String("ifrange-whole");
        bool askedWhole = false;
        for (qsizetype i = 0; i < after.size(); ++i) {
            const QJsonObject& r = after.at(i);
            const bool ranged =
                r.value(QStringLiteral("range")).toString().startsWith(QLatin1String("bytes="));
            const bool named = !r.value(QStringLiteral("if_range")).toString().isEmpty();
            askedWhole = askedWhole || !ranged;
            QVERIFY2((ranged && (named || (aloneAfter && i > 0))) || (wholeAfter && i > 0),
                     QJsonDocument(r).toJson().constData());
        }
        QCOMPARE(askedWhole, wholeAfter);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Finished, 30000),
                 qPrintable(player->statusText()));
        // The start a changed song went on past follows at the server's
        // pace: kept once it is there.
        std::optional<KeptSong> kept;
        QTRY_VERIFY2_WITH_TIMEOUT((kept = songs.cache.lookup(url)).has_value(),
                                  "the song heard to its end was not kept", 20000);
        QFile file(kept->path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), serverBytes(song(19, QString(), 12, tone)));
    }

    // Another song starts from its own status, whatever the last one was
    // saying as it was left: "Connecting…" until its own server's silence
    // fails it, never the last song's words, and none of its retries.
    void aNewSongStartsFromItsOwnStatus_data() {
        QTest::addColumn<bool>("underWay");
        QTest::addColumn<QString>("before");
        QTest::addRow("after a song that keeps breaking off")
            << true << QStringLiteral("Reconnecting…");
        QTest::addRow("after a server that cannot be reached")
            << false << QStringLiteral("Cannot reach the server, trying again…");
    }
    void aNewSongStartsFromItsOwnStatus() {
        QFETCH(bool, underWay);
        QFETCH(QString, before);
        auto player = makePlayer();
        if (underWay) {
            // Sent at its bit rate: its connection is still open when cut.
            serverControl(QStringLiteral("route?glob=*/11.mp3&mode=paced"));
            player->setUrl(song(11, QString(), 60));
            QVERIFY2(waitForState(*player, MediaPlayer::State::Playing, 15000),
                     qPrintable(player->statusText()));
            // Every request for it from now on is cut before its answer.
            serverControl(QStringLiteral("route?glob=*/11.mp3&mode=reset"));
            serverControl(QStringLiteral("drop"));
        } else {
            player->setUrl(
                QUrl(QStringLiteral("http://127.0.0.1:%1/live/1.mp3").arg(closedPort())));
        }
        QTRY_COMPARE_WITH_TIMEOUT(player->statusText(), before, 15000);
        QTest::qWait(1500); // a retry or two of the old song

        QStringList shown;
        connect(player.get(), &MediaPlayer::statusTextChanged, player.get(),
                [&shown](const QString& text) { shown << text; });
        QSignalSpy failures(player.get(), &MediaPlayer::playbackFailed);
        const double switched = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
        const QUrl stalled = song(12, QStringLiteral("stall"));
        player->setUrl(stalled);
        QCOMPARE(player->statusText(), QStringLiteral("Connecting…"));
        QCOMPARE(player->state(), MediaPlayer::State::Connecting);
        QVERIFY2(failures.wait(30000), qPrintable(shown.join(QLatin1String(" | "))));
        QCOMPARE(shown, (QStringList{QStringLiteral("Connecting…"),
                                     QStringLiteral("Server not responding")}));
        // One request: the new song was not tried again as the old one was.
        int requests = 0;
        for (const QJsonObject& r : serverRequests())
            requests += r.value(QStringLiteral("time")).toDouble() >= switched &&
                        r.value(QStringLiteral("target")).toString().endsWith(stalled.path());
        QCOMPARE(requests, 1);
        serverControl(QStringLiteral("reset"));
    }
};

int main(int argc, char** argv) {
    return streamingTestMain<TestMediaPlayerSetbacks>(argc, argv);
}
#include "tst_mediaplayer_setbacks.moc"
