// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The response header readers on any bytes: what they accept is consistent
// (a range inside its length) and reads back the same once written out.

#include "fuzz/fuzzcheck.h"
#include "platform/linux/media/songcache/responseheaders.h"

#include <QByteArray>

#include <cstdint>

using namespace responseheaders;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A view on the fuzzer's own buffer, which has no closing NUL; the readers must keep to the
    // given size.
    const QByteArrayView value(reinterpret_cast<const char*>(data), qsizetype(size));

    // A negative `complete` stands for an unknown length, written "*".
    if (const std::optional<ContentRange> range = parseContentRange(value)) {
        const QByteArray length =
            range->complete < 0 ? QByteArray("*") : QByteArray::number(range->complete);
        if (range->first < 0) {
            fuzzCheck(range->last < 0 && range->complete >= 0, "unsatisfied: a known length");
            fuzzCheck(parseContentRange("bytes */" + length) == range, "unsatisfied reads back");
        } else {
            fuzzCheck(range->first <= range->last, "first <= last");
            // `last` is inclusive, so for a length of 500 the highest valid value is 499, as in
            // "bytes 0-499/500".
            fuzzCheck(range->complete < 0 || range->last < range->complete, "last < length");
            const QByteArray written = "bytes " + QByteArray::number(range->first) + '-' +
                                       QByteArray::number(range->last) + '/' + length;
            fuzzCheck(parseContentRange(written) == range, "range reads back");
        }
    }

    if (const std::optional<qint64> length = parseContentLength(value)) {
        fuzzCheck(*length >= 0, "a length is not negative");
        // Compares two optionals, so a number that is refused on the second reading fails as well.
        fuzzCheck(parseContentLength(QByteArray::number(*length)) == length, "length reads back");
    }

    if (isStrongEtag(value)) {
        const QByteArrayView etag = value.trimmed();
        // The size check is needed because a lone quote is both the front and the back of its
        // text.
        fuzzCheck(etag.size() >= 2 && etag.front() == '"' && etag.back() == '"', "quoted");
        fuzzCheck(!isStrongEtag("W/" + etag.toByteArray()), "W/ makes it weak");
    }
    return 0;
}
