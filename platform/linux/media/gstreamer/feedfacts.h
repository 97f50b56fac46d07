// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/gstreamer/recovery.h"
#include "platform/linux/media/gstreamer/streamerror.h"

#include <QNetworkReply>
#include <QString>

// A song feed's failures in GStreamer's terms, as the engine's error rules
// (classifyStreamError) read them.
namespace feedfacts {

// Qt's network error as the retry rules read it: a proxy's refusal or
// unknown name is the same kind as the server's own.
[[nodiscard]] NetError netErrorOf(QNetworkReply::NetworkError error);

// A request for the song that failed.
[[nodiscard]] StreamErrorFacts networkFacts(QNetworkReply::NetworkError error, const QString& text);
// An answer that broke off or brought what was not asked for.
[[nodiscard]] StreamErrorFacts readFacts(const QString& text);

} // namespace feedfacts
