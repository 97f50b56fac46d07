// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/gstreamer/gstworker.h"

#include <QByteArray>
#include <QUrl>

#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

// One HTTP session for the sources of every stream, and with it the
// connections it keeps alive: a song after another, or after a connection
// opened ahead of time, pays no new connection to the server (on a mobile
// link, a round trip or two of the first sound's wait).
//
// GStreamer's HTTP source offers its session through the "gst.soup.session"
// context, and takes one offered only while its timeout is the default and
// it has no proxy of its own. prepare() hands the proxy over to the session,
// whose system resolver applies it, wherever that resolver picks the same one.
//
// Thread-safe: sources are made and post their messages on streaming threads.
class SharedHttpSession {
public:
    SharedHttpSession();
    ~SharedHttpSession();
    SharedHttpSession(const SharedHttpSession&) = delete;
    SharedHttpSession& operator=(const SharedHttpSession&) = delete;

    // In source-setup: lets an HTTP source take the shared session; any
    // other source is left alone.
    static void prepare(GstElement* source);
    // A message from a pipeline's bus, in its sync handler: a source that
    // asks for the session gets it, and the first one made is kept. True
    // when the message was about the session.
    bool onMessage(GstMessage* message);
    // Opens a connection to `url`'s server in the background (a HEAD
    // request), left in the session for the next stream to use.
    void warmUp(const QUrl& url);

private:
    struct State;
    std::shared_ptr<State> m_state;
    GstWorker m_worker{"tunvelo-gst-warm"};
};
