// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/network/networkstatus.h"

#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QTimer>

#include <utility>

// Answers whether the system is offline or metered from Qt's network information, loaded lazily.
// Both questions and the constructor's timer lead to load(), which does its work once per object:
// it copies the backend's current state into cached members and subscribes to later changes. From
// then on the answers come from that cache, and the callbacks keep it current. The backend
// instance is shared by the process, while each status object has its own cache and connections.
Q_LOGGING_CATEGORY(lcNetwork, "tunvelo.network", QtWarningMsg)

namespace {

// Loads the backend once per process; later calls find it loaded.
QNetworkInformation* systemInformation() {
    // The static keeps a failed load's null result too, so a missing backend is not searched for
    // again.
    static QNetworkInformation* const information = [] {
        if (!QNetworkInformation::loadBackendByFeatures(
                QNetworkInformation::Feature::Reachability)) {
            qCInfo(lcNetwork) << "no network information backend: assuming online";
            return static_cast<QNetworkInformation*>(nullptr);
        }
        QNetworkInformation* info = QNetworkInformation::instance();
        qCInfo(lcNetwork) << "network information from" << info->backendName();
        return info;
    }();
    return information;
}

// Unknown, Local and Site reachability all count as online; only a definite Disconnected does not.
bool isDisconnected(QNetworkInformation::Reachability reachability) {
    return reachability == QNetworkInformation::Reachability::Disconnected;
}

} // namespace

SystemNetworkStatus::SystemNetworkStatus(QObject* parent, int loadAfterMs)
    : NetworkStatus(parent) {
    QTimer::singleShot(loadAfterMs, this, [this] {
        // Read from the members, because isOffline() would itself load and hide the difference. If
        // a question loaded the backend earlier, load() returns at once and nothing is emitted
        // here.
        const bool wasOffline = m_offline;
        const bool wasMetered = m_metered;
        load();
        // Defaults were answered until now: tell of any difference.
        if (m_offline != wasOffline)
            Q_EMIT offlineChanged(m_offline);
        if (m_metered != wasMetered)
            Q_EMIT meteredChanged(m_metered);
    });
}

bool SystemNetworkStatus::isOffline() const {
    load();
    return m_offline;
}

bool SystemNetworkStatus::isMetered() const {
    load();
    return m_metered;
}

bool SystemNetworkStatus::hasBackend() const {
    load();
    return m_hasBackend;
}

void SystemNetworkStatus::load() const {
    // Set before the work, so finding no backend also counts as loaded and the defaults stand.
    if (std::exchange(m_loaded, true))
        return;
    QNetworkInformation* info = systemInformation();
    if (info == nullptr)
        return;
    m_hasBackend = true;
    m_offline = isDisconnected(info->reachability());
    // The backend was chosen for reachability alone and may not know about metering; that counts
    // as unmetered.
    m_metered = info->supports(QNetworkInformation::Feature::Metered) && info->isMetered();
    // The status object itself changes on the backend's news; load() is
    // const only so that a question can trigger it.
    auto* self = const_cast<SystemNetworkStatus*>(this);
    connect(info, &QNetworkInformation::reachabilityChanged, self,
            [self](QNetworkInformation::Reachability reachability) {
                const bool offline = isDisconnected(reachability);
                qCInfo(lcNetwork) << "reachability" << reachability;
                // Disconnected to Online flips the flag and emits offlineChanged(false). Local to
                // Online leaves it false, so networkChanged() goes out instead. A repeated
                // Disconnected emits nothing.
                if (std::exchange(self->m_offline, offline) != offline)
                    Q_EMIT self->offlineChanged(offline);
                else if (!offline)
                    Q_EMIT self->networkChanged();
            });
    connect(info, &QNetworkInformation::isMeteredChanged, self, [self](bool metered) {
        qCInfo(lcNetwork) << "metered" << metered;
        if (std::exchange(self->m_metered, metered) != metered)
            Q_EMIT self->meteredChanged(metered);
    });
}
