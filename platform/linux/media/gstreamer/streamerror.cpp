// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/streamerror.h"

#include <gst/gst.h>

namespace {

using Failure = PlaybackEngine::Failure;

StreamErrorVerdict finalFailure(Failure failure) {
    return {failure, false, false};
}

StreamErrorVerdict mendable(Failure failure) {
    return {failure, true, false};
}

// A read that broke off: silent from the start, or cut.
StreamErrorVerdict brokenRead(const StreamErrorFacts& facts) {
    if (facts.bytesReceived == 0 && !facts.hasPlayed)
        return mendable(Failure::NotResponding);
    return mendable(Failure::ConnectionLost);
}

// A request for the song's bytes that failed: how its connection ended.
StreamErrorVerdict fromRequest(const StreamErrorFacts& facts) {
    switch (facts.request->error) {
    case NetError::Refused:
        return mendable(Failure::ConnectionRefused);
    case NetError::NameUnknown:
        return mendable(Failure::HostNotFound); // the network may be down
    case NetError::Closed:
        // The server (or the proxy) closed or reset the connection: it broke.
        return mendable(Failure::ConnectionLost);
    case NetError::None: // no error, but the answer fell short of the song
    case NetError::TimedOut:
    case NetError::Canceled:
    case NetError::Other:
        break;
    }
    return brokenRead(facts);
}

StreamErrorVerdict fromResource(const StreamErrorFacts& facts) {
    switch (facts.code) {
    case GST_RESOURCE_ERROR_NOT_FOUND:
        return finalFailure(Failure::NotFound);
    case GST_RESOURCE_ERROR_SEEK:
        // GStreamer's HTTP source says this of a range answered with the
        // whole song (the feed handles that answer itself): the next try
        // fetches from the first byte.
        return {Failure::ConnectionLost, true, true};
    case GST_RESOURCE_ERROR_READ:
        return brokenRead(facts);
    case GST_RESOURCE_ERROR_OPEN_WRITE:
    case GST_RESOURCE_ERROR_BUSY:
    case GST_RESOURCE_ERROR_WRITE:
        if (facts.fromSink)
            return finalFailure(Failure::NoAudioOutput);
        break;
    default:
        break;
    }
    return finalFailure(facts.fromSink ? Failure::NoAudioOutput : Failure::Other);
}

StreamErrorVerdict fromStream(const StreamErrorFacts& facts) {
    switch (facts.code) {
    case GST_STREAM_ERROR_TYPE_NOT_FOUND:
    case GST_STREAM_ERROR_WRONG_TYPE:
    case GST_STREAM_ERROR_CODEC_NOT_FOUND:
    case GST_STREAM_ERROR_DECODE:
    case GST_STREAM_ERROR_DEMUX:
    case GST_STREAM_ERROR_FORMAT:
        return finalFailure(Failure::NotMp3);
    default:
        break;
    }
    return finalFailure(facts.fromSink ? Failure::NoAudioOutput : Failure::Other);
}

} // namespace

StreamErrorVerdict classifyStreamError(const StreamErrorFacts& facts) {
    if (facts.noMoreToCome)
        return finalFailure(Failure::SongIncomplete);
    // The server's answer says most.
    const int status = facts.httpStatus;
    // Ranges are asked only from past the bytes that came.
    if (status == 416 && (facts.bytesReceived > 0 || facts.hasPlayed))
        return {Failure::ServerError, false, false, true};
    if (status == 404 || status == 410)
        return finalFailure(Failure::NotFound);
    // Redirects are followed; one left over is the end of a loop.
    if (status >= 300 && status < 400)
        return finalFailure(Failure::RedirectLoop);
    // A gateway or a server between restarts answers these for a while.
    if (status == 502 || status == 503 || status == 504)
        return mendable(Failure::ServerError);
    if (status >= 400 && status < 600)
        return finalFailure(Failure::ServerError);

    if (facts.request)
        return fromRequest(facts);
    if (facts.domain == "gst-resource-error-quark")
        return fromResource(facts);
    if (facts.domain == "gst-stream-error-quark")
        return fromStream(facts);
    if (facts.domain == "gst-core-error-quark" && facts.code == GST_CORE_ERROR_MISSING_PLUGIN)
        return finalFailure(Failure::NotMp3);
    return finalFailure(facts.fromSink ? Failure::NoAudioOutput : Failure::Other);
}
