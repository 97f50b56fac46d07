// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <memory>
#include <vector>

class ConnectionPool;
class SongCache;
class SongFetch;
struct KeptSong;

// Asks the server whether a kept song is still current (If-None-Match /
// If-Modified-Since); a changed song is fetched whole into a fill and
// replaces the kept one for the next play, never the one playing.
//
// GUI thread; owned by the SongKeeper, it owns its requests, made over the
// keeper's pool.
class Revalidator : public QObject {
    Q_OBJECT
public:
    Revalidator(SongCache& cache, ConnectionPool& pool, QObject* parent = nullptr);
    ~Revalidator() override;
    Q_DISABLE_COPY_MOVE(Revalidator)

    // Revalidates `song` in the background; returns at once. The new
    // version is kept only when it starts as MP3 does (SongFill::startsAsMp3).
    void revalidate(const KeptSong& song);

private:
    SongCache& m_cache;
    ConnectionPool& m_pool;
    // Kept songs being revalidated (and fetched again when changed).
    std::vector<std::unique_ptr<SongFetch>> m_revalidations;
};
