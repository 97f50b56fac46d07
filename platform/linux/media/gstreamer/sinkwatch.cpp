// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/sinkwatch.h"

#include "platform/linux/media/gstreamer/gcallback.h"

#include <gst/gst.h>

namespace sinkwatch {
namespace {

// Watches the audio that reaches the sound output: where in the song it ends.
struct SinkWatch {
    // Shared with the caller, so it outlives whichever side goes first; atomic because the
    // streaming thread writes it while others may read.
    std::shared_ptr<std::atomic<qint64>> receivedUntilMs;
    // The segment in force, needed to turn a buffer's timestamp into a place in the song.
    GstSegment segment;

    static GstPadProbeReturn onProbe(GstPad*, GstPadProbeInfo* info, gpointer user) {
        SinkWatch* watch = &gcallback::held<SinkWatch>(user);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
                const GstSegment* segment = nullptr;
                gst_event_parse_segment(event, &segment);
                // The parsed pointer belongs to the event, so the segment is copied to outlast it.
                gst_segment_copy_into(segment, &watch->segment);
            } else if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
                *watch->receivedUntilMs = -1;
            }
        } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            // Without a time segment or a timestamp the buffer cannot be placed, and the last
            // value stands.
            if (watch->segment.format != GST_FORMAT_TIME || !GST_BUFFER_PTS_IS_VALID(buffer))
                return GST_PAD_PROBE_OK;
            // The end counts, not the start: if stream time equals the timestamp, a buffer at 60 s
            // lasting 26 ms gives 60026.
            GstClockTime end = GST_BUFFER_PTS(buffer);
            if (GST_BUFFER_DURATION_IS_VALID(buffer))
                end += GST_BUFFER_DURATION(buffer);
            const guint64 streamTime =
                gst_segment_to_stream_time(&watch->segment, GST_FORMAT_TIME, end);
            // All ones means the end lies outside the segment: the last value is kept.
            if (streamTime != guint64(-1))
                *watch->receivedUntilMs = qint64(streamTime / GST_MSECOND);
        }
        return GST_PAD_PROBE_OK;
    }
};

} // namespace

void watch(GstPad* pad, std::shared_ptr<std::atomic<qint64>> until) {
    auto watch = std::make_shared<SinkWatch>(SinkWatch{std::move(until), {}});
    gst_segment_init(&watch->segment, GST_FORMAT_UNDEFINED);
    // GStreamer leaves flush events out of the downstream mask, so they are asked for by name;
    // without that the value would never go back to -1. The probe holds the watch and releases it
    // when it is removed.
    gst_pad_add_probe(
        pad,
        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                        GST_PAD_PROBE_TYPE_EVENT_FLUSH),
        &SinkWatch::onProbe, gcallback::hold(std::move(watch)), &gcallback::release<SinkWatch>);
}

} // namespace sinkwatch
