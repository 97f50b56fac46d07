// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/id3v2tag.h"

#include <QtGlobal>

#include <utility>

namespace id3v2 {

// Works out an ID3v2 tag's length from its header and gathers the tag from chunks of whatever size
// arrives. feed() collects the header first, has tagSize() judge it, then copies up to the tag's
// end. It stays in NeedMore until one of the three final states, which later calls leave as it is.
// takeTag() moves the bytes out, while size() goes on answering from the stored length.
std::optional<qsizetype> tagSize(QByteArrayView head) {
    if (head.size() < kHeaderSize || !head.startsWith("ID3"))
        return std::nullopt;
    const auto byte = [&head](qsizetype i) {
        return quint8(head[i]);
    };
    // Versions 2.2 to 2.4 exist; 0xFF in version or revision is invalid.
    if (byte(3) < 2 || byte(3) > 4 || byte(4) == 0xFF)
        return std::nullopt;
    qsizetype body = 0;
    for (qsizetype i = 6; i < kHeaderSize; ++i) {
        if (byte(i) & 0x80) // a "synchsafe" size keeps the top bit clear
            return std::nullopt;
        // Seven bits a byte, highest first: 00 00 02 01 gives 2 * 128 + 1 = 257, so with its
        // header the tag takes 267 bytes.
        body = (body << 7) | byte(i);
    }
    const bool footer = byte(3) == 4 && (byte(5) & 0x10);
    return kHeaderSize + body + (footer ? kHeaderSize : 0);
}

TagReader::Status TagReader::feed(qint64 offset, QByteArrayView bytes) {
    if (m_status != Status::NeedMore || bytes.isEmpty())
        return m_status;
    // While more is needed, the bytes held are the stream's first ones, so their count is the
    // offset due next; a repeated chunk ends the reading as a gap does.
    if (offset != m_bytes.size()) {
        giveUp();
        return m_status;
    }
    if (m_size < 0) {
        const qsizetype missing = kHeaderSize - m_bytes.size();
        m_bytes.append(bytes.first(qMin(missing, bytes.size())));
        bytes = bytes.sliced(qMin(missing, bytes.size()));
        if (m_bytes.size() < kHeaderSize) {
            // Too short to tell yet, unless it already differs from "ID3".
            const qsizetype n = qMin<qsizetype>(3, m_bytes.size());
            if (QByteArrayView(m_bytes).first(n) != QByteArrayView("ID3").first(n))
                giveUp();
            return m_status;
        }
        const std::optional<qsizetype> size = tagSize(m_bytes);
        if (!size) {
            giveUp();
            return m_status;
        }
        m_size = *size;
        if (m_size > m_limit) {
            m_bytes = QByteArray();
            m_status = Status::TooLarge;
            return m_status;
        }
        m_bytes.reserve(m_size);
    }
    // A chunk may run on into the audio, and what lies past the tag is not taken.
    m_bytes.append(bytes.first(qMin(m_size - m_bytes.size(), bytes.size())));
    if (m_bytes.size() == m_size)
        m_status = Status::Complete;
    return m_status;
}

void TagReader::giveUp() {
    if (m_status != Status::NeedMore)
        return;
    m_bytes = QByteArray();
    m_size = -1;
    m_status = Status::NoTag;
}

qsizetype TagReader::size() const {
    return m_status == Status::Complete || m_status == Status::TooLarge ? m_size : -1;
}

QByteArray TagReader::takeTag() {
    return m_status == Status::Complete ? std::exchange(m_bytes, QByteArray()) : QByteArray();
}

} // namespace id3v2
