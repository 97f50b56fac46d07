// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The real player against a local stream server that fails: faults said in
// plain words with the next song playing, a server that cannot be reached
// tried while the song is wanted, broken connections resumed where the song
// stood, a song that changed during the break, and a new song that starts
// from its own status whatever the last one was saying.

#include "platform/linux/media/tests/streamingfixture.h"

using namespace streaming;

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

    void aDroppedConnectionResumesWithARangeRequest() {
        auto player = makePlayer();
        QSignalSpy failures(player.get(), &MediaPlayer::playbackFailed);
        const QUrl url = song(7, QStringLiteral("cut"), 6);
        Listener listener(9.0);
        player->setUrl(url);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Finished, 30000),
                 qPrintable(player->statusText()));
        QCOMPARE(player->statusText(), QStringLiteral("Finished"));
        QCOMPARE(failures.count(), 0);
        bool ranged = false;
        for (const QJsonObject& r : serverRequests())
            ranged |=
                r.value(QStringLiteral("target"))
                    .toString()
                    .contains(QStringLiteral("/_mode/cut/")) &&
                r.value(QStringLiteral("range")).toString().startsWith(QStringLiteral("bytes="));
        QVERIFY(ranged);
        QCOMPARE(listener.result().value(QStringLiteral("song")).toInt(-1), 7);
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
    // version's bytes are never joined to the new one's, and what is kept,
    // if anything, is one version whole.
    void aSongChangedDuringABreakGoesOnInItsNewVersion() {
        SongKeeperFixture songs(SongCache::kDefaultCapBytes);
        auto player = makePlayer({}, songs.keeper);
        const QUrl url = song(19, QStringLiteral("paced"), 12);
        player->setUrl(url);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Playing, 15000),
                 qPrintable(player->statusText()));
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() >= 3000, 10000);
        QSignalSpy states(player.get(), &MediaPlayer::stateChanged);
        const double broke = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
        serverControl(QStringLiteral("version?glob=*/19.mp3&song=20"));
        serverControl(QStringLiteral("drop"));
        // It leaves Playing (the song's bytes stopped) and comes back.
        QTRY_VERIFY_WITH_TIMEOUT(states.size() >= 2 &&
                                     states.last().at(0).value<MediaPlayer::State>() ==
                                         MediaPlayer::State::Playing,
                                 15000);
        const qint64 goesOnAt = player->positionMs();
        QVERIFY2(goesOnAt >= 2500, qPrintable(QString::number(goesOnAt)));
        Listener listener(2.0);
        QCOMPARE(listener.result().value(QStringLiteral("song")).toInt(-1), 20);

        int after = 0;
        for (const QJsonObject& r : serverRequests()) {
            const QString target = r.value(QStringLiteral("target")).toString();
            if (r.value(QStringLiteral("time")).toDouble() < broke ||
                !target.contains(QLatin1String("/19.mp3")) ||
                target.contains(QLatin1String("/_control/")))
                continue;
            ++after;
            QVERIFY2(
                r.value(QStringLiteral("range")).toString().startsWith(QLatin1String("bytes=")),
                QJsonDocument(r).toJson().constData());
            QVERIFY2(!r.value(QStringLiteral("if_range")).toString().isEmpty(),
                     QJsonDocument(r).toJson().constData());
        }
        QVERIFY(after >= 1);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Finished, 30000),
                 qPrintable(player->statusText()));
        if (const std::optional<KeptSong> kept = songs.cache.lookup(url)) {
            QFile file(kept->path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), serverBytes(song(19, QString(), 12)));
        }
        serverControl(QStringLiteral("reset"));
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
