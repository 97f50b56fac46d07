// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;
class SongFill;

// What one answer says of a song's bytes, read from its status and headers.
struct SongAnswer {
    int status = 0;          // 0: none came (the connection failed)
    qint64 offset = 0;       // the first body byte's place in the song
    qint64 totalLength = -1; // the whole song's; -1 when not told
    QByteArray etag;
    QByteArray lastModified;
    QByteArray contentType;
    bool acceptsRanges = false; // "Accept-Ranges: bytes", or a 206
    // A 416's "Content-Range: bytes */<length>": the whole song's length.
    std::optional<qint64> unsatisfiedLength;

    // The song's bytes follow: all of it (200), or from `offset` on (206).
    [[nodiscard]] bool isSong() const { return status == 200 || status == 206; }
    // What names this version in If-Range: a strong ETag, else Last-Modified.
    [[nodiscard]] QByteArray validator() const;
    bool operator==(const SongAnswer&) const = default;
};

// The one reader of the headers of an answer for a song (RFC 9110): strict,
// a 206 whose Content-Range is not fully understood carries no song.
[[nodiscard]] SongAnswer readSongAnswer(int status,
                                        const QList<QPair<QByteArray, QByteArray>>& headers);

// What the program asks a server for a song: its bytes from `from` on (up to
// `to`, inclusive, when given), and the conditions that name a version.
struct SongRequest {
    QUrl url;
    qint64 from = 0;
    qint64 to = -1;
    // If-Range: the rest of this version, else the whole song (a strong ETag
    // or a Last-Modified date; anything else is not sent).
    QByteArray ifRange;
    // Revalidation: nothing when the song is still this version.
    QByteArray ifNoneMatch;
    QByteArray ifModifiedSince;
};

// The one request rule: user agent, no content coding (lengths then match
// the song's), no cache of Qt's own, a bounded number of redirects.
[[nodiscard]] QNetworkRequest networkRequest(const SongRequest& song);

// One request for a song's bytes and the reading of its answer. Every byte
// read goes first to the fill, when one is given, at its place in the song:
// the one way bytes from a server reach the cache.
//
// The body is read by the owner (read()), so a reader that takes no more
// holds the connection back instead of piling bytes up in memory.
//
// GUI thread. Destroyed, it ends its request.
class SongFetch : public QObject {
    Q_OBJECT
public:
    // `readBuffer`: the bytes Qt may hold unread (0: no bound).
    SongFetch(QNetworkAccessManager& manager, const SongRequest& request, qint64 readBuffer = 0,
              QObject* parent = nullptr);
    ~SongFetch() override;
    Q_DISABLE_COPY_MOVE(SongFetch)

    // Ends the request, quietly: no signal follows. The owner may then
    // delete the fetch later (from inside one of its signals).
    void cancel();
    // Keeps the song's bytes into `fill` from here on; the answer, once it
    // came, tells the fill where they lie.
    void keepInto(std::shared_ptr<SongFill> fill);
    [[nodiscard]] const SongRequest& request() const { return m_request; }
    // Valid once answered().
    [[nodiscard]] const SongAnswer& answer() const { return m_answer; }
    [[nodiscard]] bool isAnswered() const { return m_answered; }
    // The request went out: a connection to the server (or to the proxy in
    // front of it) was made.
    [[nodiscard]] bool hasSentRequest() const { return m_requestSent || m_answered; }
    // Up to `max` bytes of the body (all there are when max < 0).
    QByteArray read(qint64 max = -1);
    [[nodiscard]] qint64 bytesAvailable() const;
    // The place in the song of the next byte read.
    [[nodiscard]] qint64 nextOffset() const { return m_next; }
    [[nodiscard]] bool isFinished() const { return m_finished; }
    // After finished(): NoError when the body came whole.
    [[nodiscard]] QNetworkReply::NetworkError error() const { return m_error; }
    [[nodiscard]] QString errorString() const { return m_errorString; }

Q_SIGNALS:
    // The request went out (a connection was made).
    void requestSent();
    // The answer's status and headers came (once).
    void answered();
    // More of the body can be read.
    void readyRead();
    // The answer ended, whole or broken (once); bytes may still be unread.
    void finished();

private:
    void onMetaData();
    // The final answer's status and headers came: read them, tell the fill.
    void takeAnswer(int status);
    void onFinished();
    void endFillIfDone();

    SongRequest m_request;
    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<SongFill> m_fill;
    SongAnswer m_answer;
    bool m_answered = false;
    bool m_requestSent = false;
    bool m_finished = false;
    bool m_fillEnded = false;
    qint64 m_next = 0;
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError;
    QString m_errorString;
};
