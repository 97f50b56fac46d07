// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The ID3v2 tag reader the song feed uses, on any stream start fed in pieces
// of any size: what it ends with depends on the bytes alone, never on how
// they were cut, and agrees with the header's own size: a whole tag is
// exactly the bytes the header announces, within the limit; a larger one is
// known by its size only; "no tag" only where the bytes cannot start one.

#include "fuzz/fuzzcheck.h"
#include "platform/linux/media/gstreamer/id3v2tag.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>

using namespace id3v2;
using Status = TagReader::Status;

namespace {

struct Read {
    Status status;
    qsizetype size;
    QByteArray tag;
};

Read readInPieces(QByteArrayView stream, qsizetype limit, qsizetype piece) {
    TagReader reader(limit);
    for (qsizetype at = 0; at < stream.size(); at += piece)
        reader.feed(at, stream.sliced(at, std::min(piece, stream.size() - at)));
    const Status status = reader.status();
    const qsizetype size = reader.size();
    return {status, size, reader.takeTag()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // The first byte sets the piece size and the limit; the rest is the stream.
    const qsizetype piece = 1 + data[0] % 64;
    const qsizetype limit = data[1] % 2 ? 1024 * 1024 : 64 + data[1];
    const QByteArrayView stream(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    const std::optional<qsizetype> tagSize = id3v2::tagSize(stream);
    if (tagSize) {
        fuzzCheck(stream.size() >= kHeaderSize && stream.startsWith("ID3"), "a header");
        fuzzCheck(*tagSize >= kHeaderSize, "a tag holds its header");
        fuzzCheck(*tagSize <= kHeaderSize * 2 + (1 << 28), "synchsafe size");
    }

    const Read cut = readInPieces(stream, limit, piece);
    const Read whole = readInPieces(stream, limit, std::max<qsizetype>(1, stream.size()));
    fuzzCheck(cut.status == whole.status && cut.size == whole.size && cut.tag == whole.tag,
              "the same tag however the stream is cut");

    // What the reader must end with, from the header alone.
    const bool couldStart = QByteArrayView("ID3").first(std::min<qsizetype>(3, stream.size())) ==
                            stream.first(std::min<qsizetype>(3, stream.size()));
    Status expected = Status::NoTag;
    if (stream.size() < kHeaderSize)
        expected = couldStart ? Status::NeedMore : Status::NoTag;
    else if (tagSize && *tagSize > limit)
        expected = Status::TooLarge;
    else if (tagSize)
        expected = stream.size() >= *tagSize ? Status::Complete : Status::NeedMore;
    fuzzCheck(cut.status == expected, "ends as the header says");
    if (cut.status == Status::Complete) {
        fuzzCheck(cut.size == *tagSize && cut.tag == stream.first(*tagSize),
                  "the tag is the stream's first bytes, as many as announced");
    } else {
        fuzzCheck(cut.tag.isEmpty(), "no tag handed over unless whole");
        fuzzCheck(cut.size == (cut.status == Status::TooLarge ? *tagSize : -1),
                  "a size only when known");
    }
    return 0;
}
