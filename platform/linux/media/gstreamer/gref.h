// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <gst/gst.h>

#include <type_traits>
#include <utility>

// The one ownership rule for GLib and GStreamer objects in the engine: every
// reference the engine holds sits in a GRef, which lets it go when it goes.
// Copies share the object (a new reference each) where the type is counted;
// GError and strings are owned alone and only move.
//
//   auto bus = GRef<GstBus>::adopt(gst_element_get_bus(p));  // transfer full
//   GRef<GError> error; gst_message_parse_error(m, error.out(), nullptr);
template <typename T> struct GRefTraits {
    // Any GObject, GstObject included.
    static T* ref(T* p) { return static_cast<T*>(g_object_ref(p)); }
    static void unref(T* p) { g_object_unref(p); }
};

// GStreamer's mini objects share one reference count.
template <typename T> struct GstMiniObjectTraits {
    static T* ref(T* p) {
        return reinterpret_cast<T*>(gst_mini_object_ref(GST_MINI_OBJECT_CAST(p)));
    }
    static void unref(T* p) { gst_mini_object_unref(GST_MINI_OBJECT_CAST(p)); }
};
template <> struct GRefTraits<GstMessage> : GstMiniObjectTraits<GstMessage> {};
template <> struct GRefTraits<GstCaps> : GstMiniObjectTraits<GstCaps> {};
template <> struct GRefTraits<GstBuffer> : GstMiniObjectTraits<GstBuffer> {};
template <> struct GRefTraits<GstTagList> : GstMiniObjectTraits<GstTagList> {};
template <> struct GRefTraits<GstContext> : GstMiniObjectTraits<GstContext> {};

template <> struct GRefTraits<GError> {
    static void unref(GError* e) { g_error_free(e); }
};
template <> struct GRefTraits<gchar> {
    static void unref(gchar* s) { g_free(s); }
};

template <typename T> class GRef {
public:
    GRef() = default;
    // Takes over a reference the caller owns.
    [[nodiscard]] static GRef adopt(T* object) { return GRef(object); }
    // Takes a new reference to an object someone else owns.
    [[nodiscard]] static GRef share(T* object) requires requires { GRefTraits<T>::ref(object); }
    { return GRef(object ? GRefTraits<T>::ref(object) : nullptr); }

    GRef(const GRef& other) requires requires(T* p) {
        GRefTraits<T>::ref(p);
    } : m_object(other.m_object ? GRefTraits<T>::ref(other.m_object) : nullptr) {
    }
    GRef(GRef&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr)) {}
    GRef& operator=(const GRef& other) requires requires(T* p) { GRefTraits<T>::ref(p); }
    {
        GRef copy(other);
        std::swap(m_object, copy.m_object);
        return *this;
    }
    GRef& operator=(GRef&& other) noexcept {
        GRef moved(std::move(other));
        std::swap(m_object, moved.m_object);
        return *this;
    }
    ~GRef() { reset(); }

    void reset() {
        if (T* object = std::exchange(m_object, nullptr))
            GRefTraits<T>::unref(object);
    }
    // Gives the reference up to the caller.
    [[nodiscard]] T* release() { return std::exchange(m_object, nullptr); }
    // For an out-parameter that hands over a reference.
    [[nodiscard]] T** out() {
        reset();
        return &m_object;
    }
    [[nodiscard]] T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    explicit GRef(T* object)
        : m_object(object) {}
    T* m_object = nullptr;
};

// A new element, its floating reference sunk: the caller owns the only one.
inline GRef<GstElement> makeElement(const char* factoryName) {
    GstElement* element = gst_element_factory_make(factoryName, nullptr);
    return GRef<GstElement>::adopt(element ? GST_ELEMENT(gst_object_ref_sink(element)) : nullptr);
}
