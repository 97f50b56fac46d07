// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/gstreamer/feedfacts.h"

#include <gst/gst.h>

namespace feedfacts {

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
    facts.domain = QByteArray(g_quark_to_string(GST_RESOURCE_ERROR));
    facts.fromNetwork = true;
    facts.text = text;
    switch (netErrorOf(error)) {
    case NetError::Refused:
        facts.code = GST_RESOURCE_ERROR_OPEN_READ;
        break;
    case NetError::NameUnknown:
        facts.code = GST_RESOURCE_ERROR_NOT_FOUND;
        facts.text = QStringLiteral("cannot resolve the host: ") + text;
        break;
    case NetError::Closed:
        // The server (or the proxy) closed or reset the connection: it broke.
        facts.domain = QByteArray(g_quark_to_string(GST_STREAM_ERROR));
        facts.code = GST_STREAM_ERROR_FAILED;
        break;
    default: // cut, timed out, reset: a read that broke off
        facts.code = GST_RESOURCE_ERROR_READ;
        break;
    }
    return facts;
}

StreamErrorFacts readFacts(const QString& text) {
    return networkFacts(QNetworkReply::UnknownNetworkError, text);
}

} // namespace feedfacts
