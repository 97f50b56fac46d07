// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/revalidator.h"

#include "platform/linux/media/songcache/connectionpool.h"
#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songcachestore.h"
#include "platform/linux/media/songcache/songfetch.h"
#include "platform/linux/media/songcache/songfill.h"

#include <QByteArray>
#include <QUrl>

#include <algorithm>

// Sends a conditional request for a kept song and, if the answer is a new version, streams it into
// a fill that is confirmed or given up on its first bytes. Each request lives in m_revalidations
// until its answer shows nothing to fetch or it finishes.
Revalidator::Revalidator(SongCache& cache, ConnectionPool& pool, QObject* parent)
    : QObject(parent)
    , m_cache(cache)
    , m_pool(pool) {}

Revalidator::~Revalidator() = default;

void Revalidator::revalidate(const KeptSong& song) {
    SongRequest request;
    request.url = song.url;
    request.ifNoneMatch = song.etag;
    request.ifModifiedSince = song.lastModified;
    m_revalidations.push_back(m_pool.fetchSong(request));
    // The pointer stays good when the vector grows or shrinks: the unique_ptrs move, the fetch
    // does not.
    SongFetch* fetch = m_revalidations.back().get();
    const QUrl url = song.url;
    const QByteArray keptEtag = song.etag;
    // Shared by the lambdas below, which outlive this call; each holds a reference to the one
    // state.
    struct NewVersion {
        std::shared_ptr<SongFill> fill; // once the song changed
        QByteArray head;                // its first bytes, until judged
        bool judged = false;
    };
    const auto newVersion = std::make_shared<NewVersion>();
    const auto done = [this, fetch] {
        const auto it = std::find_if(m_revalidations.begin(), m_revalidations.end(),
                                     [fetch](const auto& f) { return f.get() == fetch; });
        if (it != m_revalidations.end()) {
            // Runs inside a signal of the fetch itself, so the fetch is deleted later, from the
            // event loop. A second call finds nothing and does nothing.
            it->release()->deleteLater();
            m_revalidations.erase(it);
        }
    };
    connect(fetch, &SongFetch::answered, this, [this, fetch, url, keptEtag, done, newVersion] {
        const SongAnswer& answer = fetch->answer();
        // Any status but 200 leaves the kept song alone, a 404 as much as a 304. A 200 with the
        // kept ETag ends here too, before its body is read; a 200 without an ETag counts as a
        // change.
        if (answer.status != 200 || (!answer.etag.isEmpty() && answer.etag == keptEtag)) {
            qCInfo(lcSongCache) << "kept song" << url << "is current, status" << answer.status;
            done();
            return;
        }
        qCInfo(lcSongCache) << "kept song" << url << "changed on the server: fetching"
                            << answer.etag;
        newVersion->fill = m_cache.beginFill(url);
        fetch->keepInto(newVersion->fill);
    });
    // No decoder hears the new version before it replaces the kept one: it
    // is kept only when its first bytes start as MP3 does (a portal's page
    // or a compressed body does not).
    const auto readOn = [fetch, newVersion] {
        // Read before the check, so that bytes are still taken from the fetch once the verdict is
        // in.
        const QByteArray bytes = fetch->read();
        if (!newVersion->fill || newVersion->judged)
            return;
        // Takes no more than the head still lacks: with 100 bytes missing and 1000 arrived, 100
        // are added.
        newVersion->head +=
            bytes.first(std::min(bytes.size(), SongFill::kHeadBytes - newVersion->head.size()));
        if (newVersion->head.size() < SongFill::kHeadBytes && !fetch->isFinished())
            return;
        newVersion->judged = true;
        if (SongFill::startsAsMp3(newVersion->head))
            newVersion->fill->confirmMp3();
        else
            newVersion->fill->giveUp("not an MP3 stream");
    };
    connect(fetch, &SongFetch::readyRead, this, readOn);
    connect(fetch, &SongFetch::finished, this, [readOn, done] {
        // A body shorter than the head is judged here, on what there is, before done() lets the
        // fetch go.
        readOn();
        done();
    });
}
