// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/gstrequirements.h"

#include "platform/linux/media/gstreamer/gref.h"

#include <QStringList>

#include <gst/gst.h>

#include <initializer_list>

namespace gstrequirements {
namespace {

// The elements a 128 kbps MP3 over HTTP passes through, and the Debian
// package that brings each one. Each row lists alternatives: one is enough.
struct RequiredPart {
    const char* role;
    // In order of preference: firstInstalled() takes the first one registered, and missingParts()
    // names only the first in its message. Keep at least one entry in each row, since that message
    // dereferences begin().
    std::initializer_list<const char*> elements;
    const char* package;
};

const RequiredPart kRequiredParts[] = {
    {"the playback pipeline", {"playbin"}, "gstreamer1.0-plugins-base"},
    {"the URI decoder", {"uridecodebin"}, "gstreamer1.0-plugins-base"},
    {"the stream decoder", {"decodebin"}, "gstreamer1.0-plugins-base"},
    {"the stream type finder", {"typefind"}, "gstreamer1.0 (core elements)"},
    {"the song feed", {"appsrc"}, "gstreamer1.0-plugins-base"},
    {"the MP3 parser", {"mpegaudioparse"}, "gstreamer1.0-plugins-good"},
    {"the MP3 decoder", {"mpg123audiodec", "avdec_mp3"}, "gstreamer1.0-plugins-good"},
    {"the audio converter", {"audioconvert"}, "gstreamer1.0-plugins-base"},
    {"the audio resampler", {"audioresample"}, "gstreamer1.0-plugins-base"},
    {"the volume control", {"volume"}, "gstreamer1.0-plugins-base"},
    {"the ID3 tag reader", {"id3demux"}, "gstreamer1.0-plugins-good"},
    {"the audio sink", {"pulsesink", "autoaudiosink"}, "gstreamer1.0-pulseaudio"},
};

// The first of a part's alternatives that is installed, or none.
GRef<GstElementFactory> firstInstalled(const RequiredPart& part) {
    // For the MP3 decoder, avdec_mp3 is looked up only when mpg123audiodec is not found. The
    // lookup returns a reference of its own, hence adopt().
    for (const char* name : part.elements)
        if (auto factory = GRef<GstElementFactory>::adopt(gst_element_factory_find(name)))
            return factory;
    return {};
}

// Loading leaves the caller's reference alone and returns a new one, or null on failure. That
// reference is dropped at once, as the loaded plugin stays in the process. A failed load is not
// reported.
void load(GstPluginFeature* feature) {
    const auto loaded = GRef<GstPluginFeature>::adopt(gst_plugin_feature_load(feature));
}

} // namespace

QString missingParts() {
    GRef<GError> error;
    // Unlike gst_init(), this returns false on failure instead of ending the program, so the
    // reason can reach the caller as text.
    if (!gst_init_check(nullptr, nullptr, error.out())) {
        QString reason = QStringLiteral("GStreamer could not be initialised");
        if (error)
            reason += QStringLiteral(": ") + QString::fromUtf8(error->message);
        return reason;
    }
    QStringList missing;
    for (const RequiredPart& part : kRequiredParts) {
        // Finding a factory only consults the registry, so its plugin may not be loaded yet.
        if (const GRef<GstElementFactory> factory = firstInstalled(part))
            load(GST_PLUGIN_FEATURE(factory.get()));
        else
            missing << QStringLiteral(
                           "GStreamer element %1 (%2) is missing; install the package %3")
                           .arg(QString::fromLatin1(*part.elements.begin()),
                                QString::fromLatin1(part.role), QString::fromLatin1(part.package));
    }
    return missing.join(QStringLiteral("; "));
}

// Does not initialise GStreamer itself: missingParts() or another gst_init call must have
// succeeded first.
void warmUp() {
    // The list and a reference on each of its factories belong to this function; the free call
    // after the loop releases both.
    GList* finders = gst_type_find_factory_get_list();
    for (GList* item = finders; item; item = item->next)
        load(GST_PLUGIN_FEATURE(item->data));
    gst_plugin_feature_list_free(finders);
    for (const RequiredPart& part : kRequiredParts) {
        if (const GRef<GstElementFactory> factory = firstInstalled(part)) {
            // Only the creation matters: the element is dropped at the end of this block, while
            // its class stays set up. Parts that are not installed are skipped silently.
            const GRef<GstElement> element = makeElement(GST_OBJECT_NAME(factory.get()));
        }
    }
}

} // namespace gstrequirements
