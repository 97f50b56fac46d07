// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/windowing/x11windowstate.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Talks to the X server and the window manager over Qt's own XCB connection, to set a window's
// decorations and taskbar state and to learn the size of its frame before it is shown. The three
// public functions do nothing, or return no value, when there is no X11 connection. They look
// atoms up by name, read and write properties on the window, and send requests to the window
// manager as client messages to the root window. XCB replies are allocated with malloc, so
// XcbReply releases them with free.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Waits for the server's answer, so each call costs a round trip. The 0 asks the server to create
// an unknown name, so None comes back only when the request fails.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const auto cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    const XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Null when Qt runs on another platform, such as Wayland. The connection belongs to Qt and must
// not be closed here.
xcb_connection_t* connectionOf(const QWidget&) {
    const auto* x11App = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11App ? x11App->connection() : nullptr;
}

// Whether the running window manager lists `atom` among what it supports.
bool windowManagerSupports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t atom) {
    const xcb_atom_t supported = internAtom(connection, "_NET_SUPPORTED");
    // The length counts 32-bit units, so at most 4096 atoms are read.
    const auto cookie = xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096);
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, cookie, nullptr));
    // A property that is not set still gives a reply, with type None and format 0.
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return false;
    const auto* begin = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes: 40 bytes are 10 atoms.
    const auto* end = begin + xcb_get_property_value_length(reply.get()) / 4;
    return std::find(begin, end, atom) != end;
}

} // namespace

namespace x11 {

// Writes the hints as a property of the window; winId() creates the native window if there is none
// yet, so this works before the first show.
void setCloseButtonOnly(QWidget& window, bool resizable) {
    xcb_connection_t* connection = connectionOf(window);
    if (!connection)
        return;
    // Motif window manager hints, still the common way to ask for decorations.
    enum : uint32_t {
        HintFunctions = 1,
        HintDecorations = 2,
        FunctionResize = 2,
        FunctionMove = 4,
        FunctionClose = 32,
        DecorationBorder = 2,
        DecorationResizeHandle = 4,
        DecorationTitle = 8,
    };
    const xcb_atom_t hints = internAtom(connection, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE)
        return;
    // A fixed window gets 3, 36, 10 and a resizable one 3, 38, 14. The last two fields stay 0, as
    // the first value marks only functions and decorations as set.
    const std::array<uint32_t, 5> value{
        HintFunctions | HintDecorations,
        FunctionMove | FunctionClose | (resizable ? FunctionResize : 0u),
        DecorationBorder | DecorationTitle | (resizable ? DecorationResizeHandle : 0u), 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window.winId()), hints, hints, 32,
                        static_cast<uint32_t>(value.size()), value.data());
    // XCB buffers requests; flushing sends them now instead of with some later call.
    xcb_flush(connection);
}

// Rewrites the state property in every case and, for a visible window, also sends the window
// manager a request. The property alone serves a window not yet shown, whose state the window
// manager reads when it is mapped.
void setSkipTaskbar(QWidget& window, bool skip) {
    xcb_connection_t* connection = connectionOf(window);
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());

    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = internAtom(connection, "_NET_WM_STATE_SKIP_PAGER");
    // The pager atom may be missing: the loop below does not add None, and a 0 in the message
    // means no second property.
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE)
        return;

    // Keep whatever other states the property already holds.
    std::vector<xcb_atom_t> atoms;
    const auto cookie = xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024);
    if (const XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection, cookie, nullptr));
        reply && reply->format == 32) {
        const auto* begin = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        atoms.assign(begin, begin + xcb_get_property_value_length(reply.get()) / 4);
    }
    // Adding checks for presence first, so repeated calls leave no duplicates; removing an absent
    // atom changes nothing.
    for (const xcb_atom_t ours : {skipTaskbar, skipPager}) {
        const bool present = std::find(atoms.begin(), atoms.end(), ours) != atoms.end();
        if (skip && !present && ours != XCB_ATOM_NONE)
            atoms.push_back(ours);
        else if (!skip && present)
            atoms.erase(std::remove(atoms.begin(), atoms.end(), ours), atoms.end());
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());

    if (window.isVisible()) {
        // A mapped window's state belongs to the window manager: ask it.
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = state;
        message.data.data32[0] = skip ? 1 : 0; // _NET_WM_STATE_ADD or _REMOVE
        message.data.data32[1] = skipTaskbar;
        message.data.data32[2] = skipPager;
        message.data.data32[3] = 1; // from a normal application
        // The window manager listens on the root window with these event masks, so the message
        // goes there although it names our window.
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }
    xcb_flush(connection);
}

// Asks the window manager to estimate the frame of a window not yet shown, then polls for the
// answer. This blocks the calling thread for about 200 ms at worst; the result is empty when there
// is no X11, the window is visible, the request is unsupported or no answer comes.
std::optional<QMargins> expectedFrameMargins(QWidget& window) {
    xcb_connection_t* connection = connectionOf(window);
    if (!connection || window.isVisible())
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t request = internAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    // Without this check, a window manager that does not know the request would cost the whole
    // wait.
    if (!windowManagerSupports(connection, root, request))
        return std::nullopt;

    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);

    // The window manager answers by setting _NET_FRAME_EXTENTS on the window.
    const xcb_atom_t extents = internAtom(connection, "_NET_FRAME_EXTENTS");
    // A steady clock, so a change of the system time cannot stretch or cut the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    do {
        const auto cookie = xcb_get_property(connection, 0, id, extents, XCB_ATOM_CARDINAL, 0, 4);
        const XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection, cookie, nullptr));
        // Four 32-bit numbers make 16 bytes; until the property is set the length is 0 and polling
        // goes on.
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 16) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
            // left, right, top, bottom, in the X server's pixels
            const qreal ratio =
                window.windowHandle() ? window.windowHandle()->devicePixelRatio() : 1.0;
            // Rounded up so that the frame is not underestimated: 45 pixels at ratio 2 give 23,
            // not 22.
            const auto logical = [ratio](uint32_t pixels) {
                return static_cast<int>(std::ceil(pixels / ratio));
            };
            // QMargins takes left, top, right, bottom, hence the swapped middle indices.
            return QMargins(logical(v[0]), logical(v[2]), logical(v[1]), logical(v[3]));
        }
        // A short pause keeps the loop from flooding the server with requests.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

} // namespace x11
