// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QString>

// The XDG base-directory rule for one variable: its value when it is an
// absolute path, else `home` + `fallback` ("/.config", "/.cache"). A relative
// value would name a folder below whatever the working folder happens to be,
// so the rule says to ignore it (Qt 6.4's QStandardPaths does not). Pure.
[[nodiscard]] inline QString xdgBaseDirectory(const QString& value, const QString& home,
                                              const QString& fallback) {
    if (QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(home + fallback);
}

// The same for the running process: `variable` from the environment.
[[nodiscard]] inline QString xdgBaseDirectory(const char* variable, const QString& fallback) {
    return xdgBaseDirectory(qEnvironmentVariable(variable), QDir::homePath(), fallback);
}
