// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

// What the engine sees of a playing song's flow when it looks (every 100 ms).
struct OutputFlow {
    qint64 positionMs = -1;      // where the sound output plays; -1 unknown
    qint64 receivedUntilMs = -1; // where the audio handed to the output ends; -1 unknown
    qint64 waitingBytes = 0;     // arrived, and waiting in front of the decoder
    int bitrate = 0;             // bits a second
    bool sourceFinished = false; // the whole song has arrived
    qint64 arrivedMs = -1;       // audio that arrived over the last overMs; -1 unknown yet
    qint64 overMs = 0;           // ... of the clock
    // Audio that arrived and has not played, counted at the bit rate from
    // the stream's start or the last refill; -1 unknown (long after them).
    qint64 heldMs = -1;
};

// The output ran dry: it has played everything it was given, nothing that
// has arrived waits to follow (in front of the decoder, or anywhere in the
// pipeline as far as `heldMs` tells), and audio arrives slower than it
// plays. An output that caught up just after it started while a burst of a
// second's worth waits inside the pipeline is slow to take it. An
// output that has caught up while audio still waits for it is only slow to
// take it (a sound output that is still starting, a busy machine); one that
// has caught up while audio arrives as fast as it plays (a server that sends
// at the bit rate) is waiting for the sound server to start taking it, and
// pausing it would only keep it from starting. Neither is a lack of data.
[[nodiscard]] bool outputRanDry(const OutputFlow& flow);

// How much audio must come back before an output that ran dry plays on: the
// start's lead (`baseMs`) the first time; twice the last refill's each time
// it runs dry again within kRefillMemoryMs of playing on, up to
// kRefillMostMs. On a link slower than the song, fewer and longer breaks
// rather than one every second.
constexpr qint64 kRefillMemoryMs = 30000;
constexpr qint64 kRefillMostMs = 4000;
[[nodiscard]] qint64 refillLeadMs(qint64 baseMs, qint64 lastRefillMs, qint64 playedSinceMs);
