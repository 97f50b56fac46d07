// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/pipelinefactory.h"

#include "platform/linux/media/gstreamer/gstrequirements.h"

PipelineFactory::PipelineFactory(QObject* context)
    : m_context(context) {
    m_control.post(&gstrequirements::warmUp);
    prepareSpareSink();
}

PipelineFactory::~PipelineFactory() {
    if (m_spareSink)
        m_reaper.post(
            [sink = std::move(m_spareSink)] { gst_element_set_state(sink.get(), GST_STATE_NULL); });
}

std::unique_ptr<StreamPipeline> PipelineFactory::create(PipelineEventHandler handler) {
    GRef<GstElement> playbin = makeElement("playbin");
    if (!playbin)
        return nullptr;
    g_object_set(playbin.get(), "uri", "appsrc://", nullptr);
    if (const GRef<GstElement> sink = takeSpareSink())
        g_object_set(playbin.get(), "audio-sink", sink.get(), nullptr);
    return std::make_unique<StreamPipeline>(std::move(playbin), m_control, m_reaper, m_context,
                                            std::move(handler));
}

// Hands out the prepared sink and prepares the next one in the background,
// so that a stream does not wait for the connection to the sound server.
GRef<GstElement> PipelineFactory::takeSpareSink() {
    GRef<GstElement> sink = std::move(m_spareSink);
    if (!sink)
        sink = makeElement("pulsesink");
    prepareSpareSink();
    return sink;
}

void PipelineFactory::prepareSpareSink() {
    m_spareSink = makeElement("pulsesink");
    if (m_spareSink)
        m_control.post(
            [sink = m_spareSink] { gst_element_set_state(sink.get(), GST_STATE_READY); });
}
