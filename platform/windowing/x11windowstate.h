// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QMargins>

#include <optional>

class QWidget;

namespace x11 {

// Keeps a window out of taskbars and pagers (_NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER), or with `skip` false lets it back in. Before the
// window is mapped this writes the state property; once it is mapped (or
// minimised) it asks the window manager. Does nothing on platforms other than
// X11.
void setSkipTaskbar(QWidget& window, bool skip = true);

// Asks the window manager for a caption bar and border with a close button
// and nothing else: no window menu, no minimise or maximise button. A
// resizable window also keeps its resize handles. Does nothing on platforms
// other than X11.
void setCloseButtonOnly(QWidget& window, bool resizable);

// The frame (caption bar and borders) that the window manager will put around
// the not yet mapped `window`, as it has decorated it so far; asked for with
// _NET_REQUEST_FRAME_EXTENTS, in the window's logical pixels (rounded up, so
// that a frame placed by them lies on the screen at every scale). Waits at
// most a fifth of a second for the answer.
// nullopt without a window manager that answers, and on platforms other than X11.
std::optional<QMargins> expectedFrameMargins(QWidget& window);

} // namespace x11
