// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/byteranges.h"

#include <algorithm>

void ByteRanges::add(qint64 begin, qint64 end) {
    if (begin >= end)
        return;
    // The first range that ends at or after `begin` may touch the new one;
    // every range from there that starts at or before `end` merges into it.
    auto first = std::lower_bound(m_ranges.begin(), m_ranges.end(), begin,
                                  [](const auto& range, qint64 at) { return range.second < at; });
    auto last = first;
    while (last != m_ranges.end() && last->first <= end) {
        begin = std::min(begin, last->first);
        end = std::max(end, last->second);
        ++last;
    }
    first = m_ranges.erase(first, last);
    m_ranges.insert(first, {begin, end});
}

bool ByteRanges::covers(qint64 begin, qint64 end) const {
    if (begin >= end)
        return true;
    const auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), begin,
                                     [](qint64 at, const auto& range) { return at < range.first; });
    if (it == m_ranges.begin())
        return false;
    const auto& range = *std::prev(it);
    return range.first <= begin && range.second >= end;
}

qint64 ByteRanges::coveredBytes() const {
    qint64 total = 0;
    for (const auto& [begin, end] : m_ranges)
        total += end - begin;
    return total;
}

qint64 ByteRanges::runEnd(qint64 at) const {
    const auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), at,
                                     [](qint64 a, const auto& range) { return a < range.first; });
    if (it == m_ranges.begin())
        return at;
    const auto& range = *std::prev(it);
    return range.second > at ? range.second : at;
}
