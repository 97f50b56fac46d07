// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

// Which Qt platform plugin the program runs on. Under X11 every window
// setting holds: the window manager centres a window with its frame, keeps it
// out of the taskbar and gives it a close button only. Under Wayland the
// compositor decides all of that, so where both are there (XWayland) the
// program runs on X11.
namespace displayplatform {

// The platform plugin to ask Qt for, from the environment's
// QT_QPA_PLATFORM, WAYLAND_DISPLAY and DISPLAY; empty to leave the choice to
// Qt. A platform the user chose is kept. With both an X and a Wayland display
// "xcb": Qt itself tries Wayland first wherever WAYLAND_DISPLAY is set.
[[nodiscard]] QByteArray choose(const QByteArray& requested, const QByteArray& waylandDisplay,
                                const QByteArray& x11Display);

// Applies choose() to this process; call before QApplication is created. The
// choice reaches Qt through QT_QPA_PLATFORM, which is removed again once the
// application object exists, so that programs started later (the browser)
// make their own choice.
void chooseBeforeApplication();

} // namespace displayplatform
