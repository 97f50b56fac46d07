#include "gstmediaplayerfactory.h"

#include "gstmediaplayer.h"
#include "gstplaybackengine.h"
#include "mediaengineerror.h"

#include <gst/gst.h>

#include <memory>

namespace {

// The elements a 128 kbps MP3 over HTTP passes through, and the Debian
// package that brings each one. Each row lists alternatives: one is enough.
struct RequiredPart {
    const char* role;
    std::initializer_list<const char*> elements;
    const char* package;
};

const RequiredPart kRequiredParts[] = {
    {"the playback pipeline", {"playbin"}, "gstreamer1.0-plugins-base"},
    {"the stream type finder", {"typefind"}, "gstreamer1.0 (core elements)"},
    {"the HTTP source", {"souphttpsrc"}, "gstreamer1.0-plugins-good"},
    {"the MP3 parser", {"mpegaudioparse"}, "gstreamer1.0-plugins-good"},
    {"the MP3 decoder", {"mpg123audiodec", "avdec_mp3"}, "gstreamer1.0-plugins-good"},
    {"the audio converter", {"audioconvert"}, "gstreamer1.0-plugins-base"},
    {"the ID3 tag reader", {"id3demux"}, "gstreamer1.0-plugins-good"},
    {"the audio sink", {"pulsesink", "autoaudiosink"}, "gstreamer1.0-pulseaudio"},
};

} // namespace

QString GstMediaPlayerFactory::missingParts() {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        QString reason = QStringLiteral("GStreamer could not be initialised");
        if (error) {
            reason += QStringLiteral(": ") + QString::fromUtf8(error->message);
            g_error_free(error);
        }
        return reason;
    }
    QStringList missing;
    for (const RequiredPart& part : kRequiredParts) {
        bool found = false;
        for (const char* name : part.elements) {
            if (GstElementFactory* factory = gst_element_factory_find(name)) {
                // Load the plugin now, while the window is built, rather than
                // when the first song is asked for.
                if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)))
                    gst_object_unref(loaded);
                gst_object_unref(factory);
                found = true;
                break;
            }
        }
        if (!found)
            missing << QStringLiteral(
                           "GStreamer element %1 (%2) is missing; install the package %3")
                           .arg(QString::fromLatin1(*part.elements.begin()),
                                QString::fromLatin1(part.role), QString::fromLatin1(part.package));
    }
    return missing.join(QStringLiteral("; "));
}

MediaPlayer* GstMediaPlayerFactory::create(const MediaPlayerSettings& settings, QWidget* parent) {
    if (const QString missing = missingParts(); !missing.isEmpty())
        throw MediaEngineError(missing.toStdString());
    return new GstMediaPlayer(std::make_unique<GstPlaybackEngine>(), settings, parent);
}
