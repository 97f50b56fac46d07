// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The real player with a song cache: a song heard whole is kept byte for
// byte and plays again offline, an answer that is no song is never kept, and
// one not kept needs the network. (A kept song revalidated as it starts:
// e2e_songcache.py, with the real program.)

#include "platform/linux/media/tests/streamingfixture.h"

using namespace streaming;

class TestMediaPlayerKeptSongs : public StreamingTest {
    Q_OBJECT

private Q_SLOTS:
    // A song heard to its end is kept whole, byte for byte as the server has
    // it, also when its download broke and was resumed by range; the next
    // play comes from disk, with no network at all.
    void aSongHeardWholePlaysAgainOffline_data() {
        QTest::addColumn<QString>("mode");
        QTest::addRow("fast server") << QString();
        QTest::addRow("cut, resumed by range") << QStringLiteral("cut");
        QTest::addRow("paced at the bit rate") << QStringLiteral("paced");
    }
    void aSongHeardWholePlaysAgainOffline() {
        QFETCH(QString, mode);
        SongKeeperFixture songs(SongCache::kDefaultCapBytes);
        auto player = makePlayer({}, songs.keeper);
        const QUrl url = song(21, mode, 4);
        player->setUrl(url);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Finished, 30000),
                 qPrintable(player->statusText()));
        // Kept on the cache's worker, maybe still under way as the song ends.
        QTRY_VERIFY(songs.cache.lookup(url));
        const std::optional<KeptSong> kept = songs.cache.lookup(url);
        QVERIFY(kept);
        QFile file(kept->path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), serverBytes(song(21, QString(), 4)));

        songs.network.setOffline(true);
        const qsizetype requestsBefore = serverRequests().size();
        Listener listener(3.0);
        player->setUrl(url);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Playing, 5000),
                 qPrintable(player->statusText()));
        QCOMPARE(listener.result().value(QStringLiteral("song")).toInt(-1), 21);
        QCOMPARE(serverRequests().size(), requestsBefore);
        QCOMPARE(player->url(), url); // the player's URL stays the stream's
    }

    // An answer that is no song (a page sent with 200, declared MP3 or not,
    // a gzip body) comes whole at once, yet the decoder takes none of it as
    // MP3: "Not an MP3 stream", and nothing of it stays on disk, not even a
    // part, for the next play to drop and fetch again.
    void anAnswerThatIsNoSongIsNeverKept_data() {
        QTest::addColumn<QString>("mode");
        QTest::addRow("html page") << QStringLiteral("html");
        QTest::addRow("html page declared MP3") << QStringLiteral("html-as-mp3");
        QTest::addRow("gzip body") << QStringLiteral("gzip");
    }
    void anAnswerThatIsNoSongIsNeverKept() {
        QFETCH(QString, mode);
        SongKeeperFixture songs(SongCache::kDefaultCapBytes);
        auto player = makePlayer({}, songs.keeper);
        const QUrl url = song(20, mode, 4);
        player->setUrl(url);
        QVERIFY2(waitForState(*player, MediaPlayer::State::Failed, 30000),
                 qPrintable(player->statusText()));
        QCOMPARE(player->statusText(), QStringLiteral("Not an MP3 stream"));
        QTest::qWait(500); // anything still on its way to the disk
        QStringList files = QDir(songs.dir.path()).entryList(QDir::Files | QDir::Hidden);
        files.removeOne(QStringLiteral("CACHEDIR.TAG"));
        QCOMPARE(files, QStringList());
        QVERIFY(!songs.cache.lookup(url));
    }

    // Offline, a song that is not kept fails at once, in plain words, and
    // asks nothing of the network.
    void offlineASongNotKeptNeedsTheNetwork() {
        SongKeeperFixture songs(SongCache::kDefaultCapBytes);
        songs.network.setOffline(true);
        auto player = makePlayer({}, songs.keeper);
        const qsizetype requestsBefore = serverRequests().size();
        QSignalSpy failed(player.get(), &MediaPlayer::playbackFailed);
        player->setUrl(song(22));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 1000);
        QCOMPARE(player->statusText(), QStringLiteral("This song needs the network"));
        QCOMPARE(player->state(), MediaPlayer::State::Failed);
        QCOMPARE(serverRequests().size(), requestsBefore);
        QVERIFY(!player->playsOffline(song(22)));
    }
};

int main(int argc, char** argv) {
    return streamingTestMain<TestMediaPlayerKeptSongs>(argc, argv);
}
#include "tst_mediaplayer_keptsongs.moc"
