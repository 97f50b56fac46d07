// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/mediaplayer.h"

#include <string_view>

// The embedded player component's stored configuration, every value as the
// main window stores it. The player acts on some of them (see
// MediaPlayerSettings); the rest keep the component's defaults: normal speed,
// centred balance, the start of the song, the compact "mini" interface.
namespace playerconfiguration {

struct StoredValues {
    std::string_view url;
    double rate;
    int balance;
    double currentPosition;
    int playCount;
    bool autoStart;
    int currentMarker;
    bool invokeURLs;
    int volume;
    bool mute;
    std::string_view uiMode;
    bool stretchToFit;
    bool windowlessVideo;
    bool enabled;
    bool enableContextMenu;
    bool fullScreen;
    bool enableErrorDialogs;
};

inline constexpr StoredValues stored{
    .url = "",
    .rate = 1.0,
    .balance = 0,
    .currentPosition = 0.0,
    .playCount = 1,
    .autoStart = true,
    .currentMarker = 0,
    .invokeURLs = true,
    .volume = 50,
    .mute = false,
    .uiMode = "mini",
    .stretchToFit = false,
    .windowlessVideo = false,
    .enabled = true,
    .enableContextMenu = false,
    .fullScreen = false,
    .enableErrorDialogs = false,
};

// What the player is created with, from the stored values.
inline MediaPlayerSettings mediaPlayerSettings(const StoredValues& values = stored) {
    MediaPlayerSettings settings;
    settings.url = QString::fromUtf8(values.url.data(), qsizetype(values.url.size()));
    settings.playCount = values.playCount;
    settings.autoStart = values.autoStart;
    settings.volume = values.volume;
    settings.mute = values.mute;
    settings.enabled = values.enabled;
    settings.enableContextMenu = values.enableContextMenu;
    settings.enableErrorDialogs = values.enableErrorDialogs;
    return settings;
}

} // namespace playerconfiguration
