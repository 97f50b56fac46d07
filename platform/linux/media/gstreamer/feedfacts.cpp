// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/gstreamer/feedfacts.h"

#include <gst/gst.h>

namespace feedfacts {

StreamErrorFacts networkFacts(QNetworkReply::NetworkError error, const QString& text) {
    StreamErrorFacts facts;
    facts.domain = QByteArray(g_quark_to_string(GST_RESOURCE_ERROR));
    facts.fromNetwork = true;
    facts.text = text;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        facts.code = GST_RESOURCE_ERROR_OPEN_READ;
        break;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        facts.code = GST_RESOURCE_ERROR_NOT_FOUND;
        facts.text = QStringLiteral("cannot resolve the host: ") + text;
        break;
    case QNetworkReply::RemoteHostClosedError:
        // The server closed or reset the connection: it broke.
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
