// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/linux/media/gstreamer/recovery.h"
#include "platform/linux/media/playbackengine.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What is known when a stream reports an error: a request for the song's
// bytes that failed, as data, or an error the pipeline posted on its bus, in
// GStreamer's terms; and what the engine had learnt about the stream by then.
struct StreamErrorFacts {
    // The request for the song's bytes failed, and what it came to: how its
    // connection ended (the NetError the error rules read), its answer,
    // whether it went out, through a proxy (what reachOf reads). Set by the
    // song feed (feedfacts, and the account it gives of its request); empty
    // for an error the pipeline posted.
    std::optional<RequestOutcome> request;
    // An error the pipeline posted (the decoder, the sound output, a missing
    // plugin): its domain's quark name, "gst-resource-error-quark", and
    // GStreamer's code within that domain.
    QByteArray domain;
    int code = 0;
    QString text; // the error's message and debug text; the rules never read it
    bool fromSink = false;
    // Of the stream's last answer, whatever failed; -1 when none came. The
    // rules read this one: a request's own (request->httpStatus) is 0 when
    // a try in place failed before its answer, the stream's answer stands.
    int httpStatus = -1;
    qint64 bytesReceived = 0;
    bool hasPlayed = false; // the stream had reached PLAYING
    // The server answered again and again without a byte not already held
    // (it cuts every answer, ignoring ranges): trying more only costs.
    bool noMoreToCome = false;
};

struct StreamErrorVerdict {
    PlaybackEngine::Failure failure = PlaybackEngine::Failure::Other;
    // Time can mend it: the connection broke, the server is away (refused,
    // silent, restarting) or its name does not resolve (no network). A song
    // that has played keeps trying; anything else fails at once.
    bool transient = false;
    // The server answered a range request with the whole song: the next try
    // fetches from the first byte and skips to where the song stood.
    bool rangesRefused = false;
    // The server refused a range from where the bytes stopped (416): the
    // song ends there, every byte of it has come (a Content-Length larger
    // than the body). What arrived plays out, as at the end of the stream;
    // `failure` is what to say if the engine cannot.
    bool songEnded = false;
    bool operator==(const StreamErrorVerdict&) const = default;
};

// Turns the facts of an error into the failure a person is told of, and
// whether trying again later may help.
[[nodiscard]] StreamErrorVerdict classifyStreamError(const StreamErrorFacts& facts);
