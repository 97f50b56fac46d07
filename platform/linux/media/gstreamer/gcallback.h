// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <glib-object.h>

#include <memory>

// The one ownership rule for data handed to GLib with a callback (signal
// handlers, pad probes, bus handlers): a shared_ptr copy that GLib holds and
// frees when it drops the callback, so the data lives as long as any call
// can come, and no pointer is freed by hand.
//
//   gcallback::connect(source, "need-data", G_CALLBACK(onNeedData), feed);
//   static void onNeedData(GstElement*, guint, gpointer data) {
//       gcallback::held<Feed>(data).more();
//   }
namespace gcallback {

// `data` as GLib holds it; free it with release<T>.
template <typename T> gpointer hold(std::shared_ptr<T> data) {
    return new std::shared_ptr<T>(std::move(data));
}

// A GDestroyNotify for what hold<T> made.
template <typename T> void release(gpointer data) {
    delete static_cast<std::shared_ptr<T>*>(data);
}

// What a callback was given by hold<T> or connect.
template <typename T> T& held(gpointer data) {
    return **static_cast<std::shared_ptr<T>*>(data);
}

// Connects `callback` to `signal` of `instance`, with `data` held for as
// long as the handler stays connected.
template <typename T>
gulong connect(gpointer instance, const char* signal, GCallback callback, std::shared_ptr<T> data) {
    return g_signal_connect_data(
        instance, signal, callback, hold(std::move(data)),
        [](gpointer held, GClosure*) { release<T>(held); }, GConnectFlags(0));
}

} // namespace gcallback
