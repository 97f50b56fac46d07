// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/gstreamer/httpsession.h"

#include "platform/linux/media/gstreamer/gref.h"
#include "platform/linux/media/gstreamer/sourcewatch.h"
#include "platform/linux/media/medialog.h"

#include <gio/gio.h>
#include <gst/gst.h>

#include <mutex>

namespace {

constexpr const char* kSessionContext = "gst.soup.session";
constexpr GstClockTime kWarmUpLimitNs = 20 * GST_SECOND; // a link slower than this is no help

// The same proxy: scheme, host and port.
bool sameProxy(const char* a, const char* b) {
    const QUrl x(QString::fromUtf8(a));
    const QUrl y(QString::fromUtf8(b));
    return x.isValid() && y.isValid() && x.scheme().compare(y.scheme(), Qt::CaseInsensitive) == 0 &&
           x.host().compare(y.host(), Qt::CaseInsensitive) == 0 && x.port(80) == y.port(80);
}

// Whether the system's resolver, which the shared session asks, sends a
// request for `location` through `proxy` and nothing else.
bool resolverPicks(const char* location, const char* proxy) {
    GError* error = nullptr;
    gchar** proxies =
        g_proxy_resolver_lookup(g_proxy_resolver_get_default(), location, nullptr, &error);
    if (!proxies) {
        g_clear_error(&error);
        return false;
    }
    const bool same = proxies[0] && !proxies[1] && sameProxy(proxies[0], proxy);
    g_strfreev(proxies);
    return same;
}

} // namespace

struct SharedHttpSession::State {
    mutable std::mutex mutex;
    GRef<GstContext> context;

    GRef<GstContext> current() const {
        std::lock_guard lock(mutex);
        return context;
    }

    void keep(GstContext* offered) {
        std::lock_guard lock(mutex);
        if (!context) {
            context = GRef<GstContext>::share(offered);
            qCDebug(lcMedia) << "HTTP session kept for every stream";
        }
    }

    bool onMessage(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_NEED_CONTEXT: {
            const gchar* type = nullptr;
            if (!gst_message_parse_context_type(message, &type) ||
                g_strcmp0(type, kSessionContext) != 0)
                return false;
            if (const GRef<GstContext> shared = current())
                gst_element_set_context(GST_ELEMENT(GST_MESSAGE_SRC(message)), shared.get());
            return true;
        }
        case GST_MESSAGE_HAVE_CONTEXT: {
            GstContext* offered = nullptr;
            gst_message_parse_have_context(message, &offered);
            const auto held = GRef<GstContext>::adopt(offered);
            if (!held || g_strcmp0(gst_context_get_context_type(held.get()), kSessionContext) != 0)
                return false;
            keep(held.get());
            return true;
        }
        default:
            return false;
        }
    }
};

SharedHttpSession::SharedHttpSession()
    : m_state(std::make_shared<State>()) {}

SharedHttpSession::~SharedHttpSession() = default;

void SharedHttpSession::prepare(GstElement* source) {
    if (!sourcewatch::isHttpSource(GST_OBJECT(source)))
        return;
    // The source reads http_proxy into its own proxy setting, which keeps it
    // out of the shared session; the session's resolver reads it too.
    GRef<gchar> proxy;
    GRef<gchar> location;
    g_object_get(source, "proxy", proxy.out(), "location", location.out(), nullptr);
    if (proxy && *proxy.get() && location && resolverPicks(location.get(), proxy.get()))
        g_object_set(source, "proxy", "", nullptr);
}

bool SharedHttpSession::onMessage(GstMessage* message) {
    return m_state->onMessage(message);
}

void SharedHttpSession::warmUp(const QUrl& url) {
    m_worker.post([state = m_state, location = url.toEncoded()] {
        const GRef<GstElement> pipeline = makeElement("pipeline");
        const GRef<GstElement> source = makeElement("souphttpsrc");
        const GRef<GstElement> sink = makeElement("fakesink");
        if (!pipeline || !source || !sink)
            return;
        // A HEAD request: headers only, and the connection stays open. No
        // retries: the missing body is no fault here.
        g_object_set(source.get(), "location", location.constData(), "method", "HEAD", "retries", 0,
                     "user-agent", "Tunvelo/" TUNVELO_VERSION, nullptr);
        prepare(source.get());
        if (const GRef<GstContext> shared = state->current())
            gst_element_set_context(source.get(), shared.get());
        gst_bin_add_many(GST_BIN(pipeline.get()), source.get(), sink.get(), nullptr);
        if (!gst_element_link(source.get(), sink.get()))
            return;
        const auto bus = GRef<GstBus>::adopt(gst_element_get_bus(pipeline.get()));
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
        const gint64 endUs = g_get_monotonic_time() + gint64(kWarmUpLimitNs / GST_USECOND);
        for (;;) {
            const gint64 leftUs = endUs - g_get_monotonic_time();
            if (leftUs <= 0)
                break;
            const auto message = GRef<GstMessage>::adopt(gst_bus_timed_pop_filtered(
                bus.get(), GstClockTime(leftUs) * GST_USECOND,
                GstMessageType(GST_MESSAGE_HAVE_CONTEXT | GST_MESSAGE_ELEMENT | GST_MESSAGE_ERROR |
                               GST_MESSAGE_EOS)));
            if (!message)
                break;
            if (state->onMessage(message.get()))
                continue;
            if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ELEMENT) {
                const GstStructure* s = gst_message_get_structure(message.get());
                if (s && gst_structure_has_name(s, "http-headers"))
                    qCDebug(lcMedia) << "connection to the server open";
                continue;
            }
            // The end, or the error of a body that never comes: the answer
            // is read whole, so the connection is free for the next request.
            break;
        }
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    });
}
