// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/responseheaders.h"

#include <limits>

namespace responseheaders {
namespace {

// 1*DIGIT, no sign or space, within qint64.
std::optional<qint64> parseNumber(QByteArrayView digits) {
    if (digits.isEmpty())
        return std::nullopt;
    qint64 n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int d = c - '0';
        // Tested before multiplying, so n * 10 + d cannot overflow. After 922337203685477580 a 7
        // still passes, as that is exactly the largest qint64; an 8 lowers the bound by one and is
        // refused.
        if (n > (std::numeric_limits<qint64>::max() - d) / 10)
            return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

bool isEtagChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    // The cast keeps bytes from 0x80 up valid: as a signed char they would be negative and fail
    // the comparison.
    return u == 0x21 || (u >= 0x23 && u != 0x7f); // etagc: no '"', no controls
}

} // namespace

std::optional<ContentRange> parseContentRange(QByteArrayView value) {
    value = value.trimmed();
    constexpr QByteArrayView unit("bytes ");
    // compare() gives 0 for equal, so any other result means another unit. The size is tested
    // first because first() must not reach past the end.
    if (value.size() < unit.size() || value.first(unit.size()).compare(unit, Qt::CaseInsensitive))
        return std::nullopt;
    value = value.sliced(unit.size());
    const qsizetype slash = value.indexOf('/');
    if (slash < 0)
        return std::nullopt;
    const QByteArrayView range = value.first(slash), length = value.sliced(slash + 1);
    ContentRange result;
    if (length != "*") {
        const std::optional<qint64> complete = parseNumber(length);
        if (!complete)
            return std::nullopt;
        result.complete = *complete;
    }
    if (range == "*")
        return result.complete >= 0 ? std::optional(result) : std::nullopt;
    const qsizetype dash = range.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const std::optional<qint64> first = parseNumber(range.first(dash));
    const std::optional<qint64> last = parseNumber(range.sliced(dash + 1));
    // The last byte is inclusive: "bytes 0-99/100" passes, "bytes 0-100/100" does not.
    if (!first || !last || *first > *last || (result.complete >= 0 && *last >= result.complete))
        return std::nullopt;
    result.first = *first;
    result.last = *last;
    return result;
}

std::optional<qint64> parseContentLength(QByteArrayView value) {
    return parseNumber(value.trimmed());
}

bool isStrongEtag(QByteArrayView etag) {
    etag = etag.trimmed();
    // Two characters at least, or a lone quote would count as both the opening and the closing
    // one.
    if (etag.size() < 2 || etag.front() != '"' || etag.back() != '"')
        return false;
    for (char c : etag.sliced(1, etag.size() - 2))
        if (!isEtagChar(c))
            return false;
    return true;
}

} // namespace responseheaders
