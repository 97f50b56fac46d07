// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// Readers of the response headers that say where a body's bytes lie in a
// song and which version of it they are (RFC 9110). Pure, and strict: a
// value they do not fully understand is not there.
namespace responseheaders {

// A Content-Range value: "bytes <first>-<last>/<length or *>", or, in a 416
// answer, "bytes */<length>".
struct ContentRange {
    qint64 first = -1;    // -1 in an unsatisfied range
    qint64 last = -1;     // inclusive
    qint64 complete = -1; // the whole song's length; -1 for "*"
    bool operator==(const ContentRange&) const = default;
};
[[nodiscard]] std::optional<ContentRange> parseContentRange(QByteArrayView value);

// A Content-Length value: digits only.
[[nodiscard]] std::optional<qint64> parseContentLength(QByteArrayView value);

// Whether an ETag is strong ("..." without W/): only a strong one says two
// answers carry bytes of the same version, byte for byte (RFC 9111 3.4).
[[nodiscard]] bool isStrongEtag(QByteArrayView etag);

} // namespace responseheaders
