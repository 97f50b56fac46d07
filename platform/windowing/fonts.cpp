// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/windowing/fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QString>

// Adds each of two Tahoma files to Qt's font database if it exists; a missing file is skipped
// without an error.
void registerWindowsFonts() {
    for (const char* name : {"tahoma.ttf", "tahomabd.ttf"}) {
        const QString path = QStringLiteral("/usr/share/wine/fonts/") + QLatin1String(name);
        if (QFile::exists(path))
            QFontDatabase::addApplicationFont(path);
    }
}
