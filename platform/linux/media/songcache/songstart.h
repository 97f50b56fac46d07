// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QUrl>

#include <memory>

class SongFetch;

// The first bytes of a song fetched ahead of its play request, with what the
// server said of the whole song.
struct SongStart {
    SongStart();
    ~SongStart();
    SongStart(SongStart&&) noexcept;
    SongStart& operator=(SongStart&&) noexcept;
    Q_DISABLE_COPY(SongStart)

    QUrl url;
    QByteArray bytes;        // from the song's first byte on
    qint64 totalLength = -1; // the whole song's, from Content-Range; -1 before the answer
    QByteArray etag;
    QByteArray lastModified;
    // A start still on its way: its request, answered or not, from which the
    // rest of its range is read (`bytes` holds what came so far).
    std::unique_ptr<SongFetch> underway;
};
