// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/songfetch.h"

#include "platform/linux/media/songcache/responseheaders.h"
#include "platform/linux/media/songcache/songfill.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <utility>

namespace {

// More than a server's own moves (http → https, a new folder) ever take;
// a loop fails after this many, at once on a near server.
constexpr int kMaxRedirects = 8;

QByteArray header(const QList<QPair<QByteArray, QByteArray>>& headers, QByteArrayView name) {
    // The first header of that name wins. A missing header and an empty one both come back empty,
    // so callers cannot tell them apart.
    for (const auto& [key, value] : headers)
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value.trimmed();
    return {};
}

} // namespace

// A weak ETag is passed over because If-Range needs a strong validator. The result is empty when
// the server sent no Last-Modified either.
QByteArray SongAnswer::validator() const {
    if (responseheaders::isStrongEtag(etag))
        return etag;
    return lastModified;
}

SongAnswer readSongAnswer(int status, const QList<QPair<QByteArray, QByteArray>>& headers) {
    SongAnswer answer;
    answer.status = status;
    answer.etag = header(headers, "ETag");
    answer.lastModified = header(headers, "Last-Modified");
    answer.contentType = header(headers, "Content-Type");
    // A 206 proves by itself that the server answers ranges, even without the header.
    // "Accept-Ranges: none" does not count.
    answer.acceptsRanges = status == 206 || header(headers, "Accept-Ranges").contains("bytes");
    const auto range = responseheaders::parseContentRange(header(headers, "Content-Range"));
    if (status == 206) {
        if (range && range->first >= 0) {
            answer.offset = range->first;
            answer.totalLength = range->complete;
        } else {
            answer.status = 0; // bytes of an unknown place: no song
            answer.acceptsRanges = false;
        }
    } else if (status == 200) {
        // A chunked answer has no Content-Length, so the length stays -1, unknown.
        answer.totalLength =
            responseheaders::parseContentLength(header(headers, "Content-Length")).value_or(-1);
    } else if (status == 416 && range && range->first < 0 && range->complete >= 0) {
        answer.unsatisfiedLength = range->complete;
    }
    return answer;
}

QNetworkRequest networkRequest(const SongRequest& song) {
    QNetworkRequest request(song.url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArrayLiteral("Tunvelo/" TUNVELO_VERSION));
    // Offsets and lengths must count the song's own bytes, not those of a compressed form. Setting
    // the header by hand also turns off Qt's automatic decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    // A disk cache set on the manager must neither answer for the server nor store a second copy.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // A song is the same for everyone: no cookies kept, none sent.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // From 0 with no end is the whole song and needs no Range. From 65536 with no end gives
    // "bytes=65536-"; 0 to 65535 gives "bytes=0-65535", 65536 bytes, as both ends count. If-Range
    // means nothing without a Range, so it is set only here.
    if (song.from > 0 || song.to >= 0) {
        QByteArray range = "bytes=" + QByteArray::number(song.from) + '-';
        if (song.to >= 0)
            range += QByteArray::number(song.to);
        request.setRawHeader("Range", range);
        if (!song.ifRange.isEmpty())
            request.setRawHeader("If-Range", song.ifRange);
    }
    if (!song.ifNoneMatch.isEmpty())
        request.setRawHeader("If-None-Match", song.ifNoneMatch);
    if (!song.ifModifiedSince.isEmpty())
        request.setRawHeader("If-Modified-Since", song.ifModifiedSince);
    return request;
}

SongFetch::SongFetch(QNetworkAccessManager& manager, const SongRequest& request, qint64 readBuffer,
                     QObject* parent)
    : QObject(parent)
    , m_request(request)
    , m_reply(manager.get(networkRequest(request))) {
    // A limited buffer makes the reply stop taking from the network until read() makes room. At 0
    // or less Qt's default stays, which has no limit.
    if (readBuffer > 0)
        m_reply->setReadBufferSize(readBuffer);
    connect(m_reply, &QNetworkReply::requestSent, this, [this] {
        // Qt may emit this more than once for one reply, such as after a redirect; only the first
        // is passed on.
        if (!std::exchange(m_requestSent, true))
            Q_EMIT requestSent();
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &SongFetch::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        // The answer must be taken before readyRead() goes out, since read() returns nothing until
        // then.
        if (!m_answered)
            onMetaData();
        Q_EMIT readyRead();
    });
    connect(m_reply, &QNetworkReply::finished, this, &SongFetch::onFinished);
}

SongFetch::~SongFetch() {
    cancel();
}

void SongFetch::cancel() {
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    m_reply = nullptr;
    reply->disconnect(this);
    // Deleted, a reply ends its request (its connection closes unless the
    // answer came whole). Not abort(): called while Qt is still handing
    // over an answer that carries an error status (a 404, a proxy's 502,
    // from inside its readyRead), it raises that error a second time, which
    // Qt warns of on stderr.
    reply->deleteLater();
}

void SongFetch::keepInto(std::shared_ptr<SongFill> fill) {
    m_fill = std::move(fill);
    // Before the answer the fill is only stored, and takeAnswer() calls this again once the answer
    // is there.
    if (!m_fill || !m_answered)
        return;
    if (!m_answer.isSong()) {
        m_fill->ignoreResponse();
        return;
    }
    SongFill::Response response;
    // The next unread byte, not the answer's offset: a fill that joins after 1000 bytes of a whole
    // song were read begins at 1000.
    response.offset = m_next;
    response.totalLength = m_answer.totalLength;
    response.etag = m_answer.etag;
    response.lastModified = m_answer.lastModified;
    m_fill->begin(response);
}

void SongFetch::onMetaData() {
    // A redirect's own headers come first; the answer is the final one.
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A 304 falls in this range too. It is taken in onFinished() instead, where the status no
    // longer has to be told from a redirect under way.
    if (m_answered || status == 0 || (status >= 300 && status < 400))
        return;
    takeAnswer(status);
}

void SongFetch::takeAnswer(int status) {
    // Set first, because keepInto() and read() both depend on it. The fill is begun before
    // answered() goes out, so a receiver that reads at once writes into a fill that knows its
    // place.
    m_answered = true;
    m_answer = readSongAnswer(status, m_reply->rawHeaderPairs());
    m_next = m_answer.offset;
    if (m_fill)
        keepInto(m_fill);
    Q_EMIT answered();
}

QByteArray SongFetch::read(qint64 max) {
    if (!m_reply || !m_answered)
        return {};
    const QByteArray bytes = max < 0 ? m_reply->readAll() : m_reply->read(max);
    // Written at the place of its first byte, so m_next moves on only afterwards. The body of an
    // answer that is not a song, such as an error page, does not reach the fill.
    if (m_fill && m_answer.isSong() && !bytes.isEmpty())
        m_fill->write(m_next, bytes);
    m_next += bytes.size();
    endFillIfDone();
    return bytes;
}

qint64 SongFetch::bytesAvailable() const {
    return m_reply && m_answered ? m_reply->bytesAvailable() : 0;
}

void SongFetch::onFinished() {
    if (m_finished)
        return;
    m_finished = true;
    // Stored before endFillIfDone() below, which must not take a broken connection for the song's
    // end.
    m_error = m_reply->error();
    m_errorString = m_reply->errorString();
    if (!m_answered) {
        // An answer with no body, or a redirect that went on too long: its
        // status is still what the server said.
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status > 0)
            takeAnswer(status);
    }
    endFillIfDone();
    Q_EMIT finished();
}

// A body read to its end without error ends the fill's response there:
// the song's end when the server gave no length.
void SongFetch::endFillIfDone() {
    // Called from both read() and onFinished(), as either can come last. If the reply finishes
    // with 5000 bytes unread, the read() that takes the last of them ends the fill.
    if (m_fillEnded || !m_finished || !m_fill || !m_answer.isSong() ||
        m_error != QNetworkReply::NoError || bytesAvailable() > 0)
        return;
    m_fillEnded = true;
    m_fill->end(m_next);
}
