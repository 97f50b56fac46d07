// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/network/serverprobe.h"

#include <QLoggingCategory>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QTcpSocket>

#include <algorithm>

Q_LOGGING_CATEGORY(lcProbe, "tunvelo.network.probe")

ServerProbe::ServerProbe(QObject* parent)
    : QObject(parent) {
    m_next.setSingleShot(true);
    m_timeout.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, &ServerProbe::attempt);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        qCInfo(lcProbe) << "no answer from" << m_endpoint.host << m_endpoint.port << "after"
                        << m_timeoutMs << "ms";
        endAttempt();
        scheduleNext();
    });
}

ServerProbe::~ServerProbe() {
    stop();
}

ServerProbe::Endpoint ServerProbe::endpointFor(const QUrl& url) {
    const bool tls = url.scheme() == QLatin1String("https");
    Endpoint direct{url.host(), quint16(url.port(tls ? 443 : 80))};
    // The environment's proxy, as the program's requests use it.
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    for (const QNetworkProxy& proxy : proxies) {
        if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy)
            return direct;
        if (!proxy.hostName().isEmpty() && proxy.port() != 0)
            return {proxy.hostName(), proxy.port()};
    }
    return direct;
}

void ServerProbe::watch(const QUrl& url, std::function<int()> everyMs, int timeoutMs) {
    stop();
    m_url = url;
    m_endpoint = endpointFor(url);
    m_everyMs = std::move(everyMs);
    m_timeoutMs = timeoutMs;
    m_attempts = 0;
    m_next.start(m_everyMs());
}

void ServerProbe::stop() {
    m_next.stop();
    endAttempt();
    m_url.clear();
}

void ServerProbe::attempt() {
    endAttempt();
    ++m_attempts;
    m_sinceAttempt.start();
    m_socket = new QTcpSocket(this);
    // Straight to the endpoint: a proxy is the endpoint itself here.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    QTcpSocket* socket = m_socket;
    connect(socket, &QTcpSocket::connected, this, [this] {
        qCInfo(lcProbe) << m_endpoint.host << m_endpoint.port << "accepted a connection after"
                        << m_attempts << "attempts";
        endAttempt();
        m_url.clear();
        Q_EMIT back();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
        qCDebug(lcProbe) << "attempt" << m_attempts << "at" << m_endpoint.host << m_endpoint.port
                         << socket->errorString();
        endAttempt();
        scheduleNext();
    });
    m_timeout.start(m_timeoutMs);
    socket->connectToHost(m_endpoint.host, m_endpoint.port);
}

void ServerProbe::endAttempt() {
    m_timeout.stop();
    if (m_socket == nullptr)
        return;
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void ServerProbe::scheduleNext() {
    if (m_url.isEmpty())
        return;
    // Attempts start everyMs() apart; one that took longer is followed at once.
    const qint64 took = m_sinceAttempt.elapsed();
    m_next.start(int(std::max<qint64>(0, m_everyMs() - took)));
}
