// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/linux/media/gstreamer/gref.h"
#include "platform/linux/media/gstreamer/gstworker.h"
#include "platform/linux/media/gstreamer/streampipeline.h"

#include <memory>

class QObject;

// Makes the pipelines of one engine, and owns what they share: the thread
// their state changes run on, the thread that tears them down, and the sound
// output prepared for the next one. Outlives every pipeline it made.
class PipelineFactory {
public:
    // Warms GStreamer up in the background. Events are delivered through
    // `context`'s thread, which must be the GUI thread.
    explicit PipelineFactory(QObject* context);
    ~PipelineFactory();
    PipelineFactory(const PipelineFactory&) = delete;
    PipelineFactory& operator=(const PipelineFactory&) = delete;

    // A pipeline that plays what a SongFeed sends it (appsrc://), still in
    // NULL; null when playbin cannot be made.
    [[nodiscard]] std::unique_ptr<StreamPipeline> create(PipelineEventHandler handler);

private:
    GRef<GstElement> takeSpareSink();
    void prepareSpareSink();

    QObject* m_context;
    // State changes of the current pipeline, in order.
    GstWorker m_control{"tunvelo-gst-ctl"};
    // Teardown of dropped pipelines, which may take a while.
    GstWorker m_reaper{"tunvelo-gst-end"};
    // The next stream's audio sink, already connected to the sound server.
    GRef<GstElement> m_spareSink;
};
