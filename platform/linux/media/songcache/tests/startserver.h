// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A song server on loopback for the tests of starts fetched ahead, and what
// they share: a song's bytes, the range a start asks for, a keeper over a
// cache of its own.

#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songkeeper.h"
#include "platform/linux/media/songcache/startfetch.h"
#include "platform/linux/network/networkstatus.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>

namespace startserver {

// A song server on loopback that answers range requests with 206 and
// records each request; told to hold, it answers nothing, and then tells
// which of its connections the client closed.
class SongServer : public QObject {
public:
    struct Request {
        QByteArray path;
        QByteArray range;
        QPointer<QTcpSocket> socket;
    };

    explicit SongServer(QByteArray song)
        : m_song(std::move(song)) {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
    }

    [[nodiscard]] QUrl url(int n) const {
        return QUrl(
            QStringLiteral("http://127.0.0.1:%1/live/%2.mp3").arg(m_server.serverPort()).arg(n));
    }

    bool hold = false;
    bool ignoreRanges = false; // answers every request with the whole song
    QSet<QByteArray> missing;  // paths answered with 404
    QList<Request> requests;

private:
    void read(QTcpSocket* socket) {
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        while (pending.contains("\r\n\r\n")) {
            const qsizetype end = pending.indexOf("\r\n\r\n");
            const QList<QByteArray> lines = pending.left(end).split('\n');
            pending.remove(0, end + 4);
            Request request;
            request.path = lines.value(0).split(' ').value(1);
            request.socket = socket;
            for (const QByteArray& line : lines)
                if (line.toLower().startsWith("range:"))
                    request.range = line.mid(6).trimmed();
            requests << request;
            if (missing.contains(request.path))
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            else if (!hold)
                answer(socket, ignoreRanges ? QByteArray() : request.range);
        }
    }

    void answer(QTcpSocket* socket, const QByteArray& range) {
        qint64 first = 0, last = m_song.size() - 1;
        if (range.startsWith("bytes=")) {
            const QList<QByteArray> ends = range.mid(6).split('-');
            first = ends.value(0).toLongLong();
            if (!ends.value(1).isEmpty())
                last = std::min(last, ends.value(1).toLongLong());
        }
        const QByteArray body = m_song.mid(first, last - first + 1);
        if (range.isEmpty()) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nETag: \"v1\"\r\n"
                          "Content-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            return;
        }
        socket->write("HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\n"
                      "ETag: \"v1\"\r\nAccept-Ranges: bytes\r\nContent-Range: bytes " +
                      QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
                      QByteArray::number(m_song.size()) +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    QTcpServer m_server;
    QByteArray m_song;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

bool closed(const QPointer<QTcpSocket>& socket) {
    return !socket || socket->state() != QAbstractSocket::ConnectedState;
}

QByteArray songBytes() {
    QByteArray bytes(200 * 1024, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char& c : bytes)
        c = char(random.bounded(256));
    bytes.replace(0, 4, QByteArrayLiteral("ID3\x03")); // it starts as a song does
    return bytes;
}

// The range request for a start.
QByteArray startRange() {
    return "bytes=0-" + QByteArray::number(StartFetch::kStartBytes - 1);
}

QList<QUrl> urls(const SongServer& server, int count) {
    QList<QUrl> list;
    for (int n = 1; n <= count; ++n)
        list << server.url(n);
    return list;
}

struct Fixture {
    Fixture()
        : cache(dir.path(), SongCache::kDefaultCapBytes) {}

    QTemporaryDir dir;
    SongCache cache;
    ManualNetworkStatus network;
    SongKeeper keeper{cache, network};
    const QByteArray song = songBytes();
    SongServer server{song};
};

// Straight to the server on loopback, whatever the machine's proxy, and with
// the background starts on whatever the environment says.
inline void useTheServerDirectly() {
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    qunsetenv("TUNVELO_BACKGROUND_STARTS");
}

} // namespace startserver
