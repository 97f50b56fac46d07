// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/songcache/songkeeper.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QNetworkReply;
class SongFill;
typedef struct _GstElement GstElement;

// Feeds a pipeline's appsrc with a song whose start was fetched ahead: the
// start at once, then the rest from a range request made as the feeder is
// created, so the song plays without waiting on the network. Every byte goes
// out at its place in the song (the buffer offset), so the pipeline's source
// watch counts and keeps it as it does for the HTTP source.
//
// The rest request's outcome reaches the pipeline as the HTTP source's would:
// an "http-headers" message with the status, and an error (a broken
// connection: GST_RESOURCE_ERROR_READ) that the engine's rules act on.
//
// Lives on the GUI thread; sourceSetUp() runs on the thread that starts the
// pipeline. Destroyed, it ends its request; the pipeline may outlive it.
class AheadSource : public QObject {
    Q_OBJECT
public:
    AheadSource(SongKeeper& keeper, SongStart start, std::shared_ptr<SongFill> fill,
                QObject* parent = nullptr);
    ~AheadSource() override;
    Q_DISABLE_COPY_MOVE(AheadSource)

    // What the pipeline calls with its source (an appsrc) once it is made.
    [[nodiscard]] std::function<void(GstElement*)> sourceSetUp() const;

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();

    struct Feed;
    std::shared_ptr<Feed> m_feed;
    SongStart m_start;
    std::shared_ptr<SongFill> m_fill;
    QPointer<QNetworkReply> m_reply;
    qint64 m_next = 0;   // the next byte's place in the song
    qint64 m_skip = 0;   // bytes of a whole-song answer already sent from the start
    bool m_rest = false; // the answer is the song's rest
};
