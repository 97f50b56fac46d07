// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A minimal host for the media player component, driven from standard input:
// "url <URL>", "play", "pause", "stop", "volume <0-100>", "quit". Prints each
// state and status change with a monotonic time stamp, for the benchmark.

#include "platform/linux/media/gstreamer/gstmediaplayerfactory.h"
#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songkeeper.h"
#include "platform/linux/network/networkstatus.h"
#include "platform/mediaengineerror.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace {
// The monotonic clock does not jump when the system time is set, so differences between stamps are
// true durations. 12 s and 500000000 ns give 12.5.
double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Flushed line by line: stdout is fully buffered when it goes to a pipe, and the reader would
// otherwise get the lines late and in blocks.
void say(const QString& what) {
    std::printf("%.6f %s\n", monotonicSeconds(), what.toUtf8().constData());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Songs are kept as in the program ($XDG_CACHE_HOME/tunvelo, or where
    // the benchmark points XDG_CACHE_HOME).
    SystemNetworkStatus network;
    // Each object here is handed to a later one, so the order of declaration matters. Destruction
    // runs backwards: the player goes first, then the factory, the keeper, the cache and the
    // network status.
    SongCache songCache(SongCache::defaultDirectory(), SongCache::capFromEnvironment());
    SongKeeper keeper(songCache, network);
    GstMediaPlayerFactory factory(keeper);
    std::unique_ptr<MediaPlayer> player;
    try {
        // A failure here ends the program with status 1 before "ready" is printed.
        player.reset(factory.create(MediaPlayerSettings{}, nullptr));
    } catch (const MediaEngineError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    player->resize(328, 201);
    player->show();
    QObject::connect(player.get(), &MediaPlayer::statusTextChanged, &app,
                     [](const QString& text) { say(QStringLiteral("status ") + text); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Holds the start of a line whose end has not been read yet.
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero is the end of the input and a negative result an error. Both quit, and an
        // unfinished line in `pending` is dropped.
        if (n <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buffer, n);
        int newline;
        // One read may bring several lines or part of one. After "play\nvol" the loop runs "play"
        // and leaves "vol" for the next read to complete.
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(newline)).trimmed();
            pending.remove(0, newline + 1);
            const QString command = line.section(QLatin1Char(' '), 0, 0);
            // All that follows the first space, so "volume 40" gives "volume" and "40". A volume
            // that is not a number becomes 0, as toInt() does.
            const QString argument = line.section(QLatin1Char(' '), 1);
            if (command == QLatin1String("url"))
                player->setUrl(QUrl(argument));
            else if (command == QLatin1String("play"))
                player->play();
            else if (command == QLatin1String("pause"))
                player->pause();
            else if (command == QLatin1String("stop"))
                player->stop();
            else if (command == QLatin1String("volume"))
                player->setVolume(argument.toInt());
            else if (command == QLatin1String("quit"))
                QApplication::quit();
            // Printed for unknown and blank lines too: it says that the line was handled, not that
            // playback has changed. It also follows "quit", which only asks the event loop to end.
            say(QStringLiteral("done ") + line);
        }
    });
    // Commands sent before this point are not lost; they wait in the pipe until the event loop
    // runs.
    say(QStringLiteral("ready"));
    return QApplication::exec();
}
