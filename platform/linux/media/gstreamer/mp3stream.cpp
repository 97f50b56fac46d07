// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/mp3stream.h"

#include <QtGlobal>

#include <array>
#include <utility>

namespace mp3stream {

bool isMp3ContentType(QByteArrayView value) {
    const qsizetype semicolon = value.indexOf(';');
    // Cuts the parameters off: " Audio/MPEG ; x=1" becomes "audio/mpeg".
    const QByteArray type =
        (semicolon < 0 ? value : value.first(semicolon)).toByteArray().trimmed().toLower();
    static constexpr std::array<const char*, 7> kTypes = {
        "audio/mpeg",  "audio/mp3",      "audio/mpeg3", "audio/x-mpeg",
        "audio/x-mp3", "audio/x-mpeg-3", "audio/mpg",
    };
    // Compares the whole type, not a prefix, so the playlist type "audio/mpegurl" does not match.
    for (const char* known : kTypes)
        if (type == known)
            return true;
    return false;
}

std::optional<qsizetype> id3v2TagSize(QByteArrayView head) {
    if (head.size() < kId3v2HeaderSize || !head.startsWith("ID3"))
        return std::nullopt;
    // Unsigned, because a plain char may be signed and would then never equal 0xFF.
    const auto byte = [&head](qsizetype i) {
        return quint8(head[i]);
    };
    // Versions 2.2 to 2.4 exist; 0xFF in version or revision is invalid.
    if (byte(3) < 2 || byte(3) > 4 || byte(4) == 0xFF)
        return std::nullopt;
    qsizetype body = 0;
    for (qsizetype i = 6; i < kId3v2HeaderSize; ++i) {
        if (byte(i) & 0x80) // a "synchsafe" size keeps the top bit clear
            return std::nullopt;
        // Seven bits from each of four bytes: 00 00 02 01 gives 2 * 128 + 1 = 257, so 267 with the
        // header. The most is 2^28 - 1, which cannot overflow.
        body = (body << 7) | byte(i);
    }
    // The size field leaves out the footer, which only version 2.4 can have.
    const bool footer = byte(3) == 4 && (byte(5) & 0x10);
    return kId3v2HeaderSize + body + (footer ? kId3v2HeaderSize : 0);
}

Id3v2Collector::Status Id3v2Collector::feed(QByteArrayView bytes) {
    if (m_status != Status::NeedMore)
        return m_status;
    // A negative m_size means the header is not complete yet.
    if (m_size < 0) {
        const qsizetype missing = kId3v2HeaderSize - m_bytes.size();
        m_bytes.append(bytes.first(qMin(missing, bytes.size())));
        // What follows the header in the same chunk stays in `bytes` for the body below.
        bytes = bytes.sliced(qMin(missing, bytes.size()));
        if (m_bytes.size() < kId3v2HeaderSize) {
            // Too short to tell yet, unless it already differs from "ID3".
            const qsizetype n = qMin<qsizetype>(3, m_bytes.size());
            // A lone "I" keeps waiting, while a first byte of 0xFF gives up at once.
            if (QByteArrayView(m_bytes).first(n) != QByteArrayView("ID3").first(n))
                giveUp();
            return m_status;
        }
        const std::optional<qsizetype> size = id3v2TagSize(m_bytes);
        // The limit applies to the whole tag, and is checked before any memory is reserved for it.
        if (!size || *size > m_limit) {
            giveUp();
            return m_status;
        }
        m_size = *size;
        m_bytes.reserve(m_size);
    }
    // Stops at the tag's end: of a first chunk of 400 bytes with a 267-byte tag, the last 133 are
    // not kept.
    m_bytes.append(bytes.first(qMin(m_size - m_bytes.size(), bytes.size())));
    if (m_bytes.size() == m_size)
        m_status = Status::Complete;
    return m_status;
}

void Id3v2Collector::giveUp() {
    // Also discards a complete tag that was not taken yet.
    m_bytes = QByteArray();
    m_status = Status::NoTag;
}

QByteArray Id3v2Collector::takeTag() {
    // The status stays Complete after the tag is taken, so feed() does not start collecting again.
    return m_status == Status::Complete ? std::exchange(m_bytes, QByteArray()) : QByteArray();
}

} // namespace mp3stream
