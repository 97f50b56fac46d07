// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <utility>
#include <vector>

// Which bytes of a file have arrived: a set of half-open ranges [begin, end),
// kept sorted and merged. A download resumed by range, or retried from an
// earlier byte, adds its pieces in any order; the file is whole only when one
// range covers it all.
class ByteRanges {
public:
    void add(qint64 begin, qint64 end);
    void clear() { m_ranges.clear(); }
    // True when every byte of [begin, end) has arrived.
    [[nodiscard]] bool covers(qint64 begin, qint64 end) const;
    [[nodiscard]] qint64 coveredBytes() const;
    // Where the run of arrived bytes that holds `at` ends: `at` itself when
    // that byte has not arrived, so it is also the first byte missing from
    // `at` on.
    [[nodiscard]] qint64 runEnd(qint64 at) const;
    [[nodiscard]] const std::vector<std::pair<qint64, qint64>>& ranges() const { return m_ranges; }

private:
    std::vector<std::pair<qint64, qint64>> m_ranges;
};
