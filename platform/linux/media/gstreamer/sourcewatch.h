// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArrayView>

#include <gst/gst.h>

#include <atomic>
#include <memory>

class SongFill;

// What the HTTP source of one pipeline has sent, counted on its streaming
// thread and read on the GUI thread.
struct SourceCounters {
    std::atomic<qint64> bytes{0};
    // Of those, the ID3v2 tag at the start, when the engine read it itself.
    std::atomic<qint64> tagBytes{0};
    // Where the bytes of the song are kept as they arrive; set before the
    // pipeline starts, null when the song is not to be kept.
    std::shared_ptr<SongFill> fill;
    // The source has sent its last byte (end of stream).
    std::atomic<bool> finished{false};
};

namespace sourcewatch {

// Sets up a pipeline's HTTP source (retries, user agent) and
// watches what it sends: counts the bytes into `counters`, and when the server
// declares MP3, tells the type finder behind the source so, and reads the ID3v2
// tag itself (the tag then reaches the MP3 parser, which skips it, instead of a
// tag demuxer that would hold the audio back until 8 KB of it had arrived).
// Hands the song's bytes, at their place in the file, to `counters.fill`.
// Runs on the thread that starts the pipeline.
void setUp(GstElement* source, std::shared_ptr<SourceCounters> counters);

// Whether `object` is GStreamer's HTTP source.
[[nodiscard]] bool isHttpSource(const GstObject* object);

// The response headers in an "http-headers" structure, or null.
[[nodiscard]] const GstStructure* responseHeaders(const GstStructure* httpHeaders);
// A header's value, its name matched without regard to case; empty when absent.
[[nodiscard]] QByteArrayView headerValue(const GstStructure* headers, const char* name);

} // namespace sourcewatch
