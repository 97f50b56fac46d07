// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>

// What the engine can tell about an MP3 stream before its audio: whether the
// server declares it MP3 (its ID3v2 tag is read in id3v2tag.h). Knowing the type
// from the headers lets the pipeline skip type finding, which behind an ID3v2
// tag waits for 8 KB of audio: half a second from a server that sends at the
// bit rate.
namespace mp3stream {

// True for a Content-Type header value that names MP3 audio ("audio/mpeg" and
// its common aliases), parameters and case ignored.
[[nodiscard]] bool isMp3ContentType(QByteArrayView value);

} // namespace mp3stream
