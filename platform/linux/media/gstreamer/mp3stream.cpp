// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/mp3stream.h"

#include <QtGlobal>

#include <array>

namespace mp3stream {

// Cuts a Content-Type value at its first semicolon, trims and lower-cases it, then compares the
// whole rest with a fixed list: "Audio/MPEG; x=1" matches, while an empty value or "audio/mpegurl"
// does not.
bool isMp3ContentType(QByteArrayView value) {
    const qsizetype semicolon = value.indexOf(';');
    const QByteArray type =
        (semicolon < 0 ? value : value.first(semicolon)).toByteArray().trimmed().toLower();
    static constexpr std::array<const char*, 7> kTypes = {
        "audio/mpeg",  "audio/mp3",      "audio/mpeg3", "audio/x-mpeg",
        "audio/x-mp3", "audio/x-mpeg-3", "audio/mpg",
    };
    for (const char* known : kTypes)
        if (type == known)
            return true;
    return false;
}

} // namespace mp3stream
