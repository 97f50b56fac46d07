// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/linux/media/gstreamer/outputflow.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class StreamPipeline;

// Watches a network stream while it plays, every kCheckMs: whether its output
// ran dry (outputflow.h), whether enough audio came back to play on, and
// whether bytes come at all. It only reports; the engine decides.
//
// GUI thread. The pipeline watched must outlive the watch, or be unwatched
// (stop()) first.
class FlowWatch : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        Playing,   // the output plays: does it run dry?
        Resuming,  // the output was asked to play again: do bytes still come?
        Refilling, // the output ran dry and is paused: has enough come back?
    };

    static constexpr int kCheckMs = 100;
    static constexpr int kNoDataSaysMs = 1000; // no byte for this long: dataStopped()
    static constexpr int kNoDataMs = 4000;     // ... and this long: noData()
    // How fast audio arrives is measured over stretches at least this long.
    static constexpr int kArrivalWindowMs = 400;
    // The audio held is counted this long after the stream's start or a
    // refill; later, a bit rate that is not exact would make it wrong.
    static constexpr int kHeldKnownMs = 10000;

    // `leadMs`: the audio that must have come back before a dry output plays
    // on the first time; more when it runs dry again soon (refillLeadMs).
    explicit FlowWatch(qint64 leadMs, QObject* parent = nullptr);

    // Watches `pipeline` in `mode`; its bit rate comes from `bitrate` (bits
    // a second) at each look. Watching the same pipeline on, only the mode
    // changes; Refilling starts counting what comes back from now.
    void watch(const StreamPipeline& pipeline, Mode mode, std::function<int()> bitrate);
    void stop();

Q_SIGNALS:
    // Playing: the output played all it was given and nothing waits.
    void ranDry(const OutputFlow& flow);
    // Refilling: enough audio came back (or the song's end) to play on.
    void refilled();
    // Refilling: how much of it came, in percent; only rises, stays below
    // 100, and says nothing once no byte comes.
    void refillProgress(int percent);
    // Not Playing: no byte came for kNoDataSaysMs (once until bytes come),
    // and for kNoDataMs (each look).
    void dataStopped();
    void noData(qint64 ms);

private:
    void check();
    void checkRefill();
    void showProgress(int percent);
    void measureArrival();
    // Audio arrived and not yet played, -1 unknown (OutputFlow::heldMs).
    [[nodiscard]] qint64 heldMs(qint64 positionMs, int bitrate) const;

    const qint64 m_leadMs;
    qint64 m_refillMs = 0;       // the refill asked for now, or last; 0 none yet
    QElapsedTimer m_sinceRefill; // playing on since the last refill
    QTimer m_timer;
    const StreamPipeline* m_pipeline = nullptr;
    std::function<int()> m_bitrate;
    Mode m_mode = Mode::Playing;
    qint64 m_bytes = 0; // what had arrived at the last look
    QElapsedTimer m_sinceData;
    bool m_saidStopped = false;
    qint64 m_dryAtBytes = 0;      // audio bytes when the output ran dry
    qint64 m_dryAtPositionMs = 0; // ... and where it stood
    // When nothing was held: at the stream's start, or its last dry output
    // once refilled; the audio bytes and the position then.
    QElapsedTimer m_sinceEmpty;
    qint64 m_emptyAtBytes = 0;
    qint64 m_emptyAtMs = 0;
    int m_shownPercent = -1;
    bool m_refilled = false;
    QElapsedTimer m_window; // the stretch arrival is measured over
    qint64 m_windowAudioBytes = 0;
    qint64 m_arrivedMs = -1; // the last whole stretch: audio arrived, -1 none yet
    qint64 m_overMs = 0;     // ... over this much of the clock
};
