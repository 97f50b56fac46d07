// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The cache's record reader on any bytes: it accepts only a record of the
// song its key names, with a length, and what it accepts writes out and
// reads back the same.

#include "fuzz/fuzzcheck.h"
#include "platform/linux/media/songcache/songcachestore.h"

#include <cstdint>

namespace {
using Store = SongCache::Store;
const QUrl kUrl(QStringLiteral("http://www.tunvelo.example/Softwares/Tunvelo/live/3.mp3"));
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString key = Store::keyFor(kUrl);
    const QByteArrayView json(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<Store::Meta> meta = Store::parseMeta(json, key);
    if (!meta)
        return 0;
    fuzzCheck(meta->song.url == kUrl, "the record of the key's song");
    fuzzCheck(meta->song.length > 0, "a length");
    const QByteArray written = Store::metaJson(*meta);
    const std::optional<Store::Meta> again = Store::parseMeta(written, key);
    fuzzCheck(again.has_value(), "what is written reads back");
    fuzzCheck(again->song.length == meta->song.length &&
                  again->song.lastPlayedMs == meta->song.lastPlayedMs &&
                  again->fileModifiedMs == meta->fileModifiedMs &&
                  again->song.etag == meta->song.etag &&
                  again->song.lastModified == meta->song.lastModified,
              "every field reads back");
    return 0;
}
