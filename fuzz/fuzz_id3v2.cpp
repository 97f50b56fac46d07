// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The ID3v2 header reader and the tag collector on any stream start, fed in
// pieces of any size: the collector's tag is exactly the bytes the header
// announces, never more than its limit, and nothing when there is no tag.

#include "fuzz/fuzzcheck.h"
#include "platform/linux/media/gstreamer/mp3stream.h"

#include <QByteArray>

#include <cstdint>

using namespace mp3stream;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // The first byte sets the piece size and the limit; the rest is the stream.
    const qsizetype piece = 1 + data[0] % 64;
    const qsizetype limit = data[1] % 2 ? 1024 * 1024 : 64 + data[1];
    const QByteArrayView stream(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    const std::optional<qsizetype> tagSize = id3v2TagSize(stream);
    if (tagSize) {
        fuzzCheck(stream.size() >= kId3v2HeaderSize && stream.startsWith("ID3"), "a header");
        fuzzCheck(*tagSize >= kId3v2HeaderSize, "a tag holds its header");
        fuzzCheck(*tagSize <= kId3v2HeaderSize * 2 + (1 << 28), "synchsafe size");
    }

    Id3v2Collector collector(limit);
    for (qsizetype at = 0; at < stream.size(); at += piece)
        collector.feed(stream.sliced(at, std::min(piece, stream.size() - at)));
    const Id3v2Collector::Status status = collector.status();
    const QByteArray tag = collector.takeTag();
    if (status == Id3v2Collector::Status::Complete) {
        fuzzCheck(tagSize && *tagSize <= limit, "a whole tag within the limit");
        fuzzCheck(tag == stream.first(*tagSize), "the tag is the stream's first bytes");
    } else {
        fuzzCheck(tag.isEmpty(), "no tag handed over unless whole");
        if (status == Id3v2Collector::Status::NeedMore)
            fuzzCheck(!tagSize || (*tagSize <= limit && *tagSize > stream.size()),
                      "waits only for a tag that fits and has not all come");
        else
            fuzzCheck(stream.size() >= 1, "gives up only on bytes seen");
    }
    return 0;
}
