// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/network/networkstatus.h"

#include <QLoggingCategory>
#include <QNetworkInformation>

Q_LOGGING_CATEGORY(lcNetwork, "tunvelo.network", QtWarningMsg)

namespace {

// Loads the backend once per process; later calls find it loaded.
QNetworkInformation* systemInformation() {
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

bool isDisconnected(QNetworkInformation::Reachability reachability) {
    return reachability == QNetworkInformation::Reachability::Disconnected;
}

} // namespace

SystemNetworkStatus::SystemNetworkStatus(QObject* parent)
    : NetworkStatus(parent) {
    QNetworkInformation* info = systemInformation();
    if (info == nullptr)
        return;
    m_hasBackend = true;
    m_offline = isDisconnected(info->reachability());
    m_metered = info->supports(QNetworkInformation::Feature::Metered) && info->isMetered();
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                const bool offline = isDisconnected(reachability);
                qCInfo(lcNetwork) << "reachability" << reachability;
                if (std::exchange(m_offline, offline) != offline)
                    Q_EMIT offlineChanged(offline);
            });
    connect(info, &QNetworkInformation::isMeteredChanged, this, [this](bool metered) {
        qCInfo(lcNetwork) << "metered" << metered;
        if (std::exchange(m_metered, metered) != metered)
            Q_EMIT meteredChanged(metered);
    });
}
