// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/flowwatch.h"

#include "platform/linux/media/gstreamer/streampipeline.h"

#include <algorithm>
#include <utility>

// Turns a network stream's byte counts, positions and clocks into signals on a timer. watch() sets
// the starting marks and the mode; check() then notes whether bytes came, measures how fast audio
// arrives and judges by mode. The marks taken when the output ran dry become the base for heldMs()
// once the refill is done. stop() has to come before the pipeline goes, as check() reads it
// through a plain pointer.
FlowWatch::FlowWatch(qint64 leadMs, QObject* parent)
    : QObject(parent)
    , m_leadMs(leadMs) {
    m_timer.setInterval(kCheckMs);
    connect(&m_timer, &QTimer::timeout, this, &FlowWatch::check);
}

void FlowWatch::watch(const StreamPipeline& pipeline, Mode mode, std::function<int()> bitrate) {
    m_bitrate = std::move(bitrate);
    // A mode change on the same running pipeline keeps these marks and clocks, so silence that
    // began while Playing counts on towards kNoDataMs in Refilling.
    if (m_pipeline != &pipeline || !m_timer.isActive()) {
        m_pipeline = &pipeline;
        m_bytes = pipeline.bytesReceived();
        m_sinceData.start();
        m_saidStopped = false;
        m_window.start();
        m_windowAudioBytes = pipeline.audioBytesReceived();
        m_arrivedMs = -1;
        m_refillMs = 0;
        m_emptyAtBytes = 0;
        m_emptyAtMs = pipeline.startMs();
        m_sinceEmpty.start();
        m_timer.start();
    }
    // Taken before m_mode is overwritten: a second call with Refilling must not set the dry marks
    // again, or what has come back so far would be lost.
    const bool refillStarts = mode == Mode::Refilling && m_mode != Mode::Refilling;
    m_mode = mode;
    if (refillStarts) {
        m_refillMs = refillLeadMs(m_leadMs, m_refillMs,
                                  m_sinceRefill.isValid() ? m_sinceRefill.elapsed() : -1);
        m_dryAtBytes = pipeline.audioBytesReceived();
        m_dryAtPositionMs = pipeline.positionMs();
        m_shownPercent = -1;
        m_refilled = false;
        showProgress(0);
    }
}

void FlowWatch::stop() {
    m_timer.stop();
    m_pipeline = nullptr;
}

void FlowWatch::check() {
    const StreamPipeline& pipeline = *m_pipeline;
    // What has arrived only grows; a look taken while bytes move from the
    // appsrc's queue on may see one read fewer.
    const qint64 bytes = pipeline.bytesReceived();
    // A finished source counts as data at each look, so the quiet after the song's last byte does
    // not grow into noData().
    if (bytes > m_bytes || pipeline.sourceFinished()) {
        m_bytes = bytes;
        m_sinceData.start();
        m_saidStopped = false;
    }
    measureArrival();
    if (m_mode == Mode::Playing) {
        const qint64 positionMs = pipeline.positionMs();
        const int bitrate = m_bitrate();
        const OutputFlow flow{positionMs, pipeline.receivedUntilMs(), pipeline.bytesWaiting(),
                              bitrate,    pipeline.sourceFinished(),  m_arrivedMs,
                              m_overMs,   heldMs(positionMs, bitrate)};
        if (outputRanDry(flow))
            Q_EMIT ranDry(flow);
        // Silence alone is no trouble while held audio still plays, so the checks below wait for
        // another mode.
        return;
    }
    if (m_mode == Mode::Refilling)
        checkRefill();
    if (m_sinceData.elapsed() >= kNoDataMs) {
        Q_EMIT noData(m_sinceData.elapsed());
    } else if (m_sinceData.elapsed() >= kNoDataSaysMs && !m_saidStopped) {
        m_saidStopped = true;
        Q_EMIT dataStopped();
    }
}

// Over stretches of kArrivalWindowMs or more, in every mode: a refill's
// stretch tells how fast audio arrives once the output plays on.
void FlowWatch::measureArrival() {
    if (m_window.elapsed() < kArrivalWindowMs)
        return;
    const qint64 audioBytes = m_pipeline->audioBytesReceived();
    m_overMs = m_window.restart();
    // Bytes to milliseconds of audio: 16000 bytes at 128000 bits a second make 16000 * 8000 /
    // 128000 = 1000 ms. The floor of 1 keeps a zero bit rate from dividing by zero.
    m_arrivedMs = (audioBytes - m_windowAudioBytes) * 8000 / std::max(1, m_bitrate());
    m_windowAudioBytes = audioBytes;
}

qint64 FlowWatch::heldMs(qint64 positionMs, int bitrate) const {
    if (positionMs < 0 || bitrate <= 0 || m_sinceEmpty.elapsed() >= kHeldKnownMs)
        return -1;
    const qint64 arrivedMs = (m_pipeline->audioBytesReceived() - m_emptyAtBytes) * 8000 / bitrate;
    return arrivedMs - (positionMs - m_emptyAtMs);
}

void FlowWatch::checkRefill() {
    if (m_refilled)
        return; // playing on is asked for
    // At 128000 bits a second a refill of 2000 ms needs 32000 bytes; 16000 come back show as 50
    // percent.
    const qint64 leadBytes = qint64(m_bitrate()) * m_refillMs / 8000;
    const qint64 come = m_pipeline->audioBytesReceived() - m_dryAtBytes;
    if (come >= leadBytes || m_pipeline->sourceFinished()) {
        m_refilled = true;
        m_sinceRefill.start();
        // A position below 0 is unknown and would spoil heldMs(), so the older empty mark stays.
        if (m_dryAtPositionMs >= 0) {
            m_emptyAtBytes = m_dryAtBytes;
            m_emptyAtMs = m_dryAtPositionMs;
            m_sinceEmpty.start();
        }
        Q_EMIT refilled();
        return;
    }
    showProgress(int(come * 100 / std::max<qint64>(1, leadBytes)));
}

void FlowWatch::showProgress(int percent) {
    percent = std::clamp(percent, 0, 99);
    if (percent <= m_shownPercent || m_saidStopped)
        return;
    m_shownPercent = percent;
    Q_EMIT refillProgress(percent);
}
