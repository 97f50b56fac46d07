// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/gstmediaplayerfactory.h"

#include "platform/linux/media/gstmediaplayer.h"
#include "platform/linux/media/gstreamer/gstplaybackengine.h"
#include "platform/linux/media/gstreamer/gstrequirements.h"
#include "platform/mediaengineerror.h"

#include <memory>

// Hands out players built on a GstPlaybackEngine, but only after the check for missing GStreamer
// parts has come back empty.
QString GstMediaPlayerFactory::missingParts() {
    return gstrequirements::missingParts();
}

MediaPlayer* GstMediaPlayerFactory::create(const MediaPlayerSettings& settings, QWidget* parent) {
    // Checked before anything is built, so a throw leaves no half-made player behind.
    if (const QString missing = missingParts(); !missing.isEmpty())
        throw MediaEngineError(missing.toStdString());
    return new GstMediaPlayer(std::make_unique<GstPlaybackEngine>(m_keeper, m_sleep), settings,
                              parent);
}
