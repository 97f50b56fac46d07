// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/gstreamer/sourcewatch.h"

#include "platform/linux/media/gstreamer/gref.h"
#include "platform/linux/media/gstreamer/mp3stream.h"
#include "platform/linux/media/songcache/songfill.h"

#include <gst/tag/tag.h>

#include <QByteArray>

namespace sourcewatch {
namespace {

constexpr int kSourceRetries = 2; // immediate range retries
constexpr qsizetype kTagLimit = 1024 * 1024;

// One of these belongs to each probe that setUp adds. The response's headers come first: they tell
// the fill where the bytes lie, and may turn on tag reading. Each buffer is then counted, kept in
// the fill if there is one, and searched for the song's tag while that is incomplete. Results
// leave through the shared counters and, for the tag, as a message on the bus.
class SourceWatch {
public:
    // readTag is true from the start only for a source that declares MP3 itself; for others
    // onEvent sets it once the headers name MP3.
    SourceWatch(std::shared_ptr<SourceCounters> counters, bool readTag)
        : m_counters(std::move(counters))
        , m_readTag(readTag) {}

    static GstPadProbeReturn onProbe(GstPad* pad, GstPadProbeInfo* info, gpointer user) {
        auto* watch = static_cast<SourceWatch*>(user);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            watch->onEvent(pad, GST_PAD_PROBE_INFO_EVENT(info));
        } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
            watch->onBuffer(pad, GST_PAD_PROBE_INFO_BUFFER(info));
        } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
            // A source may push its buffers in lists; each one is treated as if it had come alone,
            // so the counts stay right.
            GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
            for (guint i = 0; list && i < gst_buffer_list_length(list); ++i)
                watch->onBuffer(pad, gst_buffer_list_get(list, i));
        }
        // The probe only looks: data and events pass on in every case.
        return GST_PAD_PROBE_OK;
    }

private:
    void onEvent(GstPad* pad, GstEvent* event) {
        if (event && GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
            m_counters->finished = true;
            // The fill learns where the kept bytes stopped, which is 0 if none were kept.
            if (m_counters->fill)
                m_counters->fill->end(m_nextOffset);
        }
        if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM_STICKY ||
            !gst_event_has_name(event, "http-headers"))
            return;
        const GstStructure* headers = responseHeaders(gst_event_get_structure(event));
        // This comes before the MP3 check, so the fill hears of every response, including those of
        // another type or without headers.
        if (m_counters->fill)
            beginResponse(gst_event_get_structure(event), headers);
        if (!headers || !mp3stream::isMp3ContentType(headerValue(headers, "Content-Type")))
            return;
        // The type finder takes forced caps as long as it has not decided.
        const auto peer = GRef<GstPad>::adopt(gst_pad_get_peer(pad));
        // The pad may be unlinked or its peer without a parent; both give null here and leave the
        // type finding as it is.
        const auto next =
            GRef<GstElement>::adopt(peer ? gst_pad_get_parent_element(peer.get()) : nullptr);
        GstElementFactory* factory = next ? gst_element_get_factory(next.get()) : nullptr;
        // Only this element is known to have the property set below, so whatever else follows the
        // source is left alone.
        if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "typefind") == 0) {
            const auto caps = GRef<GstCaps>::adopt(
                gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, nullptr));
            g_object_set(next.get(), "force-caps", caps.get(), nullptr);
            m_readTag = true;
        }
    }

    // Tells the fill where the bytes of this response lie in the song: all
    // of it (200) or from a byte on (206), and its length and validators.
    void beginResponse(const GstStructure* httpHeaders, const GstStructure* headers) {
        // Stays 0 if the field is missing, which then counts as a response to ignore.
        guint status = 0;
        gst_structure_get_uint(httpHeaders, "http-status-code", &status);
        if (!headers || (status != 200 && status != 206)) {
            m_counters->fill->ignoreResponse();
            return;
        }
        SongFill::Response response;
        if (status == 206) {
            // "bytes <first>-<last>/<length or *>"
            const QByteArray range = headerValue(headers, "Content-Range").toByteArray().trimmed();
            // For "bytes 1000-4999/5000" the dash is at 10 and the slash at 15, so the offset is
            // 1000 and the length 5000. A dash at 6 would leave no first byte to read.
            const qsizetype dash = range.indexOf('-'), slash = range.indexOf('/');
            bool ok = false;
            response.offset =
                range.startsWith("bytes ") && dash > 6 ? range.mid(6, dash - 6).toLongLong(&ok) : 0;
            // ok is still false if the prefix or the dash was wrong, so a malformed range is
            // ignored rather than written at offset 0.
            if (!ok || slash < 0) {
                m_counters->fill->ignoreResponse();
                return;
            }
            // A length of "*" does not parse and becomes -1, for unknown.
            bool known = false;
            const qint64 length = range.mid(slash + 1).toLongLong(&known);
            response.totalLength = known ? length : -1;
        } else {
            // Content-Length is the song's length only in a 200; in a 206 it covers just the part
            // sent, which is why that branch reads the range instead.
            bool known = false;
            const qint64 length =
                headerValue(headers, "Content-Length").toByteArray().toLongLong(&known);
            response.totalLength = known ? length : -1;
        }
        // The views point into the event's structure, so they are copied into the response.
        response.etag = headerValue(headers, "ETag").toByteArray();
        response.lastModified = headerValue(headers, "Last-Modified").toByteArray();
        m_counters->fill->begin(response);
    }

    void keep(GstBuffer* buffer) {
        // Without an offset the bytes have no known place in the song, so they are not kept.
        if (!GST_BUFFER_OFFSET_IS_VALID(buffer))
            return;
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return;
        const auto offset = qint64(GST_BUFFER_OFFSET(buffer));
        // The view is valid only while the buffer is mapped, so the write has to come before the
        // unmap.
        m_counters->fill->write(
            offset, QByteArrayView(reinterpret_cast<const char*>(map.data), qsizetype(map.size)));
        // Taken from this buffer's own offset, not summed up, so it stays right after a jump: 4096
        // bytes at offset 8192 give 12288.
        m_nextOffset = offset + qint64(map.size);
        gst_buffer_unmap(buffer, &map);
    }

    void onBuffer(GstPad* pad, GstBuffer* buffer) {
        if (!buffer)
            return;
        // Counted before any check, so buffers that cannot be kept are included.
        m_counters->bytes += qint64(gst_buffer_get_size(buffer));
        if (m_counters->fill)
            keep(buffer);
        // Once the tag is complete or given up, later buffers cost no mapping.
        if (!m_readTag || m_tag.status() != mp3stream::Id3v2Collector::Status::NeedMore)
            return;
        // Only a stream fetched from its first byte starts with the tag.
        if (!m_sawFirst && GST_BUFFER_OFFSET_IS_VALID(buffer) && GST_BUFFER_OFFSET(buffer) != 0)
            m_tag.giveUp();
        // Set after the first buffer, as later ones have offsets above 0 by nature and must not
        // end the search.
        m_sawFirst = true;
        GstMapInfo map;
        // The status is asked again because giveUp may just have changed it; the mapping comes
        // last, so no early return leaves a buffer mapped.
        if (m_tag.status() != mp3stream::Id3v2Collector::Status::NeedMore ||
            !gst_buffer_map(buffer, &map, GST_MAP_READ))
            return;
        // A tag may span several buffers; the collector asks for more until it has it whole.
        m_tag.feed(QByteArrayView(reinterpret_cast<const char*>(map.data), qsizetype(map.size)));
        gst_buffer_unmap(buffer, &map);
        if (m_tag.status() == mp3stream::Id3v2Collector::Status::Complete) {
            const QByteArray tag = m_tag.takeTag();
            // Stored before the message is posted, so whoever handles the tags finds the length
            // already there.
            m_counters->tagBytes = tag.size();
            postTags(pad, tag);
        }
    }

    // Posts the tag's contents in the source element's name, so they reach the pipeline's bus like
    // any other element's tags.
    static void postTags(GstPad* pad, const QByteArray& tag) {
        const auto buffer =
            GRef<GstBuffer>::adopt(gst_buffer_new_memdup(tag.constData(), gsize(tag.size())));
        auto tags = GRef<GstTagList>::adopt(gst_tag_list_from_id3v2_tag(buffer.get()));
        const auto source = GRef<GstElement>::adopt(gst_pad_get_parent_element(pad));
        // Bytes that do not parse as a tag give null and nothing is posted. The message takes over
        // the tag list, hence the release.
        if (tags && source)
            gst_element_post_message(source.get(),
                                     gst_message_new_tag(GST_OBJECT(source.get()), tags.release()));
    }

    std::shared_ptr<SourceCounters> m_counters;
    bool m_readTag = false;
    bool m_sawFirst = false;
    qint64 m_nextOffset = 0; // just past the last byte kept
    mp3stream::Id3v2Collector m_tag{kTagLimit};
};

} // namespace

void setUp(GstElement* source, std::shared_ptr<SourceCounters> counters) {
    // Properties are looked up first because sources differ, and GLib warns when an unknown one is
    // set.
    GObjectClass* klass = G_OBJECT_GET_CLASS(source);
    if (g_object_class_find_property(klass, "retries"))
        g_object_set(source, "retries", gint(kSourceRetries), nullptr);
    if (g_object_class_find_property(klass, "user-agent"))
        g_object_set(source, "user-agent", "Tunvelo/" TUNVELO_VERSION, nullptr);
    const auto pad = GRef<GstPad>::adopt(gst_element_get_static_pad(source, "src"));
    if (!pad)
        return;
    // A source that declares MP3 itself (the appsrc of a song whose start was
    // fetched ahead) sends no headers: its tag is read from the first byte.
    bool declaresMp3 = false;
    // Reading the property hands over a reference, which the holder drops; the caps are null if
    // none were set.
    if (g_object_class_find_property(klass, "caps")) {
        GstCaps* caps = nullptr;
        g_object_get(source, "caps", &caps, nullptr);
        const auto held = GRef<GstCaps>::adopt(caps);
        declaresMp3 = held && gst_caps_get_size(held.get()) > 0 &&
                      gst_structure_has_name(gst_caps_get_structure(held.get(), 0), "audio/mpeg");
    }
    // The probe owns the watch and deletes it when it is removed or the pad goes away.
    gst_pad_add_probe(pad.get(),
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                      GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &SourceWatch::onProbe, new SourceWatch(std::move(counters), declaresMp3),
                      [](gpointer user) { delete static_cast<SourceWatch*>(user); });
}

// Compares the type by name, so the plugin's own headers are not needed; a null object is no HTTP
// source.
bool isHttpSource(const GstObject* object) {
    return object && g_strcmp0(G_OBJECT_TYPE_NAME(object), "GstSoupHTTPSrc") == 0;
}

// The result is borrowed from the structure passed in and lives no longer than it. Null stands for
// a null argument, a missing field or one that is not a structure.
const GstStructure* responseHeaders(const GstStructure* httpHeaders) {
    const GValue* value =
        httpHeaders ? gst_structure_get_value(httpHeaders, "response-headers") : nullptr;
    return value && GST_VALUE_HOLDS_STRUCTURE(value) ? gst_value_get_structure(value) : nullptr;
}

// HTTP header names ignore case but structure lookups do not, so the fields are walked. The
// headers must not be null, and the view is good only as long as they are.
QByteArrayView headerValue(const GstStructure* headers, const char* name) {
    for (int i = 0; i < gst_structure_n_fields(headers); ++i) {
        const gchar* field = gst_structure_nth_field_name(headers, i);
        if (g_ascii_strcasecmp(field, name) != 0)
            continue;
        const GValue* v = gst_structure_get_value(headers, field);
        // The first match ends the search, even if its value is not a string and so gives an empty
        // view.
        return G_VALUE_HOLDS_STRING(v) ? QByteArrayView(g_value_get_string(v)) : QByteArrayView();
    }
    return {};
}

} // namespace sourcewatch
