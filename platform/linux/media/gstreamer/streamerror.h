// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/linux/media/playbackengine.h"

#include <QByteArray>
#include <QString>

// What is known when a stream reports an error: the error in GStreamer's
// terms (the song feed states a network fault in them too), where it came
// from, and what the engine had learnt about the stream by then.
struct StreamErrorFacts {
    QByteArray domain;        // the error domain's quark name, "gst-resource-error-quark"
    int code = 0;             // GStreamer's code within that domain
    QString text;             // the error's message and debug text
    bool fromNetwork = false; // the song's request to its server failed
    bool fromSink = false;
    int httpStatus = -1; // of the last answer; -1 when none came
    qint64 bytesReceived = 0;
    bool hasPlayed = false; // the stream had reached PLAYING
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
