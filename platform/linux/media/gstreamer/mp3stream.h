// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// What the engine can tell about an MP3 stream before its audio: whether the
// server declares it MP3, and the ID3v2 tag at its start. Knowing the type
// from the headers lets the pipeline skip type finding, which behind an ID3v2
// tag waits for 8 KB of audio: half a second from a server that sends at the
// bit rate.
namespace mp3stream {

// True for a Content-Type header value that names MP3 audio ("audio/mpeg" and
// its common aliases), parameters and case ignored.
[[nodiscard]] bool isMp3ContentType(QByteArrayView value);

constexpr qsizetype kId3v2HeaderSize = 10;

// The whole size of the ID3v2 tag (header, body and footer) that `head`
// starts with; nullopt when `head` does not start with a valid ID3v2 header
// or holds fewer than kId3v2HeaderSize bytes.
[[nodiscard]] std::optional<qsizetype> id3v2TagSize(QByteArrayView head);

// Collects the ID3v2 tag at the start of a stream from the stream's first
// bytes, fed in order. Tags larger than the limit (cover art) are given up.
class Id3v2Collector {
public:
    enum class Status { NeedMore, Complete, NoTag };

    explicit Id3v2Collector(qsizetype limit)
        : m_limit(limit) {}

    // Feeds the next bytes of the stream; once the status is Complete or
    // NoTag, further bytes are ignored.
    Status feed(QByteArrayView bytes);
    // Stops collecting: the stream does not start at its first byte.
    void giveUp();
    [[nodiscard]] Status status() const { return m_status; }
    // Hands over the whole tag, header included, once the status is
    // Complete; empty otherwise, and after the first call.
    [[nodiscard]] QByteArray takeTag();

private:
    qsizetype m_limit;
    qsizetype m_size = -1;
    QByteArray m_bytes;
    Status m_status = Status::NeedMore;
};

} // namespace mp3stream
