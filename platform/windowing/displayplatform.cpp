// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/windowing/displayplatform.h"

#include <QCoreApplication>

namespace {

constexpr char platformVariable[] = "QT_QPA_PLATFORM";

// Runs inside the QApplication constructor, after the platform plugin is
// loaded.
void forgetChoice() {
    qunsetenv(platformVariable);
}

} // namespace

namespace displayplatform {

QByteArray choose(const QByteArray& requested, const QByteArray& waylandDisplay,
                  const QByteArray& x11Display) {
    if (requested.isEmpty() && !waylandDisplay.isEmpty() && !x11Display.isEmpty())
        return QByteArrayLiteral("xcb");
    return {};
}

void chooseBeforeApplication() {
    const QByteArray platform =
        choose(qgetenv(platformVariable), qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY"));
    if (platform.isEmpty())
        return;
    qputenv(platformVariable, platform);
    qAddPreRoutine(forgetChoice);
}

} // namespace displayplatform
