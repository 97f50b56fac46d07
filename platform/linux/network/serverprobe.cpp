// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/network/serverprobe.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Probes a server with bare TCP connections, driven by two single-shot timers on the event loop.
// m_next starts an attempt, which resolves the host if it is a name, opens a non-blocking socket
// and waits for it to become writable. A refusal, a lookup error or the m_timeout timer ends the
// attempt and sets m_next again, while an accepted connection ends the watch with back().
// endAttempt() is the one place that releases an attempt's lookup, notifier and socket, and a
// non-empty m_url marks a watch as running.
Q_LOGGING_CATEGORY(lcProbe, "tunvelo.network.probe", QtWarningMsg)

ServerProbe::ServerProbe(QObject* parent)
    : QObject(parent) {
    m_next.setSingleShot(true);
    m_timeout.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, &ServerProbe::attempt);
    // Covers the lookup and the connection together, since attempt() starts this timer before
    // either.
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
    // An explicit port in the URL wins over the scheme's default of 443 or 80.
    Endpoint direct{url.host(), quint16(url.port(tls ? 443 : 80))};
    // The environment's proxy, as the program's requests use it.
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    // The first usable entry decides. One that means a direct connection ends the search, and a
    // proxy lacking a host or port is passed over.
    for (const QNetworkProxy& proxy : proxies) {
        if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy)
            return direct;
        if (!proxy.hostName().isEmpty() && proxy.port() != 0)
            return {proxy.hostName(), proxy.port()};
    }
    return direct;
}

bool ServerProbe::throughProxy(const QUrl& url) {
    const bool tls = url.scheme() == QLatin1String("https");
    return endpointFor(url) != Endpoint{url.host(), quint16(url.port(tls ? 443 : 80))};
}

void ServerProbe::watch(const QUrl& url, std::function<int()> everyMs, int timeoutMs) {
    // Ends the earlier watch first, so that its pending timer, lookup or socket cannot act on the
    // new endpoint.
    stop();
    m_url = url;
    m_endpoint = endpointFor(url);
    m_everyMs = std::move(everyMs);
    m_timeoutMs = timeoutMs;
    // Reset here and not in stop(), so the count stays readable after a watch has ended.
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
    m_timeout.start(m_timeoutMs);
    // A literal address needs no lookup and connects straight away.
    if (const QHostAddress address(m_endpoint.host); !address.isNull()) {
        connectTo(address);
        return;
    }
    // A name: looked up first (Qt keeps the answers for a minute).
    m_lookup = QHostInfo::lookupHost(m_endpoint.host, this, [this](const QHostInfo& info) {
        // The lookup is finished, so endAttempt() must not abort it by this id any more.
        m_lookup = -1;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            attemptFailed(info.errorString());
        else
            connectTo(info.addresses().constFirst());
    });
}

void ServerProbe::connectTo(const QHostAddress& address) {
    sockaddr_storage to{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&to);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(m_endpoint.port);
        // These bytes are in network order already and are copied as they are; the IPv4 address
        // below is a host-order number and needs htonl().
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        length = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&to);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(m_endpoint.port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *in4;
    }
    // Non-blocking, so that connect() cannot hold up the GUI thread, and close-on-exec, so that
    // programs started meanwhile do not inherit the socket.
    m_fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        attemptFailed(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), length) == 0) {
        onWritable(); // accepted at once
        return;
    }
    // EINPROGRESS is the normal case: the outcome comes later, through the notifier.
    if (errno != EINPROGRESS) {
        attemptFailed(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ServerProbe::onWritable);
}

// A socket turns writable when its connection is refused as well as when it is accepted, so
// SO_ERROR has to tell which. A refusal shows up here as ECONNREFUSED.
void ServerProbe::onWritable() {
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    if (error != 0) {
        attemptFailed(QString::fromLocal8Bit(std::strerror(error)));
        return;
    }
    qCInfo(lcProbe) << m_endpoint.host << m_endpoint.port << "accepted a connection after"
                    << m_attempts << "attempts";
    endAttempt(); // closed without a byte sent
    // Cleared before the signal, so a slot sees isWatching() as false and may call watch() again
    // without the new watch being wiped.
    m_url.clear();
    Q_EMIT back();
}

void ServerProbe::attemptFailed(const QString& why) {
    qCDebug(lcProbe) << "attempt" << m_attempts << "at" << m_endpoint.host << m_endpoint.port
                     << why;
    endAttempt();
    scheduleNext();
}

// Can be called with nothing under way: each handle is checked, or harmless to delete when null,
// and then reset.
void ServerProbe::endAttempt() {
    m_timeout.stop();
    if (m_lookup >= 0) {
        QHostInfo::abortHostLookup(m_lookup);
        m_lookup = -1;
    }
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void ServerProbe::scheduleNext() {
    if (m_url.isEmpty())
        return;
    // Attempts start everyMs() apart; one that took longer is followed at once.
    const qint64 took = m_sinceAttempt.elapsed();
    // With everyMs() at 5000, an attempt refused after 200 ms is followed 4800 ms later; one given
    // up after 8000 ms gives -3000, raised to 0. The pace is asked for anew each time, so it may
    // vary during a watch.
    m_next.start(int(std::max<qint64>(0, m_everyMs() - took)));
}
