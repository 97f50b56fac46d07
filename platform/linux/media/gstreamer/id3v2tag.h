// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The ID3v2 tag at the start of an MP3 stream: its header's size, and a
// reader that takes the tag from the stream's bytes as they come. The tag's
// length says where the audio starts (resumes count bytes from there); its
// frames hold the title. Pure: no I/O, no GStreamer.
namespace id3v2 {

constexpr qsizetype kHeaderSize = 10;

// The whole size of the ID3v2 tag (header, body and footer) that `head`
// starts with; nullopt when `head` does not start with a valid ID3v2 header
// or holds fewer than kHeaderSize bytes.
[[nodiscard]] std::optional<qsizetype> tagSize(QByteArrayView head);

// Reads the tag at a stream's start from the stream's bytes, fed with their
// place in the stream. Bytes that do not follow those read so far (a
// stream that starts later in the song, a gap) end the reading: NoTag. A tag
// larger than the limit (cover art) is not held, but its size is known.
class TagReader {
public:
    enum class Status {
        NeedMore, // a tag, or perhaps one, not all come yet
        Complete, // the whole tag has come: takeTag(), size()
        TooLarge, // a tag larger than the limit: size() only
        NoTag,    // no tag to read from these bytes
    };

    explicit TagReader(qsizetype limit)
        : m_limit(limit) {}

    // Feeds the stream's bytes from `offset` on; once the status is no
    // longer NeedMore, further bytes are ignored.
    Status feed(qint64 offset, QByteArrayView bytes);
    // Stops reading: what comes is not the stream's start (not MP3, say).
    void giveUp();
    [[nodiscard]] Status status() const { return m_status; }
    // The whole tag's size once known (Complete or TooLarge), else -1.
    [[nodiscard]] qsizetype size() const;
    // Hands over the whole tag, header included, once Complete; empty
    // otherwise, and after the first call.
    [[nodiscard]] QByteArray takeTag();

private:
    qsizetype m_limit;
    qsizetype m_size = -1;
    QByteArray m_bytes;
    Status m_status = Status::NeedMore;
};

} // namespace id3v2
