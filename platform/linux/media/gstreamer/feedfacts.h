// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/gstreamer/recovery.h"
#include "platform/linux/media/gstreamer/streamerror.h"

#include <QNetworkReply>
#include <QString>

// A song feed's failures as data, as the engine's error rules
// (classifyStreamError) read them.
namespace feedfacts {

// Qt's network error as the retry rules read it: a proxy's refusal or
// unknown name is the same kind as the server's own.
[[nodiscard]] NetError netErrorOf(QNetworkReply::NetworkError error);

// A request for the song that failed with Qt's `error`: its kind, the
// request's own answer and reach left to the feed's account of it
// (RequestOutcome). `text` is for the log only.
[[nodiscard]] StreamErrorFacts networkFacts(QNetworkReply::NetworkError error, const QString& text);
// An answer that broke off or brought what was not asked for: a request
// with no network error that fell short of the song (a read broken off).
[[nodiscard]] StreamErrorFacts readFacts(const QString& text);
// A kept file that cannot be opened: no request and no pipeline error, a
// failure time does not mend (Failure::Other). The engine fetches the song
// again before the rules are asked.
[[nodiscard]] StreamErrorFacts keptFileFacts(const QString& text);

} // namespace feedfacts
