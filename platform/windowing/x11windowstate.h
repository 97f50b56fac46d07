#pragma once

class QWidget;

namespace x11 {

// Keeps a window out of taskbars and pagers (_NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER). Before the window is mapped this writes the
// state property; once it is mapped it asks the window manager. Does nothing
// on platforms other than X11.
void setSkipTaskbar(QWidget& window);

} // namespace x11
