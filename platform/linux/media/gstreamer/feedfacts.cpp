// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/gstreamer/feedfacts.h"

namespace feedfacts {

// Packs a song feed's failures into StreamErrorFacts. netErrorOf folds Qt's many codes into a few
// kinds, networkFacts puts that kind into `request`, and readFacts goes through it with NoError.
// Whether `request` was set tells a failed request from a kept file: keptFileFacts leaves it as
// StreamErrorFacts starts it.
NetError netErrorOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::NoError:
        return NetError::None;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return NetError::Refused;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return NetError::NameUnknown;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return NetError::Closed;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return NetError::TimedOut;
    case QNetworkReply::OperationCanceledError:
        return NetError::Canceled;
    default:
        return NetError::Other;
    }
}

StreamErrorFacts networkFacts(QNetworkReply::NetworkError error, const QString& text) {
    StreamErrorFacts facts;
    facts.request = RequestOutcome{.error = netErrorOf(error)};
    facts.text = text;
    return facts;
}

// The request itself met no error, so its kind is NetError::None, yet `request` is filled, unlike
// for a kept file.
StreamErrorFacts readFacts(const QString& text) {
    return networkFacts(QNetworkReply::NoError, text);
}

StreamErrorFacts keptFileFacts(const QString& text) {
    StreamErrorFacts facts;
    facts.text = text;
    return facts;
}

} // namespace feedfacts
