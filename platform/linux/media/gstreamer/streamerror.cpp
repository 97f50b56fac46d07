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

StreamErrorVerdict fromResource(const StreamErrorFacts& facts, const QString& text) {
    const bool resolving = text.contains(QLatin1String("resolv"));
    switch (facts.code) {
    case GST_RESOURCE_ERROR_NOT_FOUND:
        if (facts.fromNetwork && (resolving || facts.httpStatus < 100))
            return mendable(Failure::HostNotFound); // the network may be down
        return finalFailure(Failure::NotFound);
    case GST_RESOURCE_ERROR_OPEN_READ:
    case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
        if (facts.fromNetwork)
            return mendable(resolving ? Failure::HostNotFound : Failure::ConnectionRefused);
        break;
    case GST_RESOURCE_ERROR_SEEK:
        // The server answered a range request with the whole file.
        return {Failure::ConnectionLost, true, true};
    case GST_RESOURCE_ERROR_READ:
        // A read timed out or the connection broke.
        if (facts.bytesReceived == 0 && !facts.hasPlayed)
            return mendable(Failure::NotResponding);
        return mendable(Failure::ConnectionLost);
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
    case GST_STREAM_ERROR_FAILED:
        // The connection broke (closed or reset by the server).
        if (facts.fromNetwork)
            return mendable(Failure::ConnectionLost);
        break;
    default:
        break;
    }
    return finalFailure(facts.fromSink ? Failure::NoAudioOutput : Failure::Other);
}

} // namespace

StreamErrorVerdict classifyStreamError(const StreamErrorFacts& facts) {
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

    if (facts.domain == "gst-resource-error-quark")
        return fromResource(facts, facts.text.toLower());
    if (facts.domain == "gst-stream-error-quark")
        return fromStream(facts);
    if (facts.domain == "gst-core-error-quark" && facts.code == GST_CORE_ERROR_MISSING_PLUGIN)
        return finalFailure(Failure::NotMp3);
    return finalFailure(facts.fromSink ? Failure::NoAudioOutput : Failure::Other);
}
