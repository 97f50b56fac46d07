/*
 * Creates the GStreamer player widget together with its engine, after checking for missing parts:
 * if there are some, their description is thrown as a MediaEngineError and nothing is built.
 */
#include "gstmediaplayerfactory.h"

#include "gstmediaplayer.h"
#include "gstplaybackengine.h"
#include "gstrequirements.h"
#include "mediaengineerror.h"

#include <memory>

QString GstMediaPlayerFactory::missingParts() {
    return gstrequirements::missingParts();
}

MediaPlayer* GstMediaPlayerFactory::create(const MediaPlayerSettings& settings, QWidget* parent) {
    if (const QString missing = missingParts(); !missing.isEmpty())
        throw MediaEngineError(missing.toStdString());
    return new GstMediaPlayer(std::make_unique<GstPlaybackEngine>(), settings, parent);
}
