// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QUrl>

// Everything of a song's stream address before its item number.
inline const QString streamUrlBase =
    QStringLiteral("http://" TUNVELO_HOST "/Softwares/Tunvelo/live/");

// The stream address of the song with item number `itemNumber`.
[[nodiscard]] inline QUrl streamUrl(int itemNumber) {
    return QUrl(streamUrlBase + QString::number(itemNumber) + QStringLiteral(".mp3"));
}
