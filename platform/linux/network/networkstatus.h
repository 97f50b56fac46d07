// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

#include <utility>

// What the system says of its network connection: whether there is one at
// all, and whether it costs by the byte (a metered mobile link, a hotspot).
//
// Lives on the GUI thread; the signals come only on a real change.
class NetworkStatus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~NetworkStatus() override = default;
    Q_DISABLE_COPY_MOVE(NetworkStatus)

    // True only while the system reports no network at all. A system that
    // cannot tell counts as online: a request then finds out for itself.
    [[nodiscard]] virtual bool isOffline() const = 0;
    // True while the system reports the connection as metered.
    [[nodiscard]] virtual bool isMetered() const = 0;

Q_SIGNALS:
    void offlineChanged(bool offline);
    // The connection changed while online (another link, more or less of
    // the network reachable): what failed a moment ago may work now.
    void networkChanged();
    void meteredChanged(bool metered);
};

// The system's own report, through Qt's network information backend
// (NetworkManager on the system bus on most desktops). Without a backend it
// stays online and unmetered.
class SystemNetworkStatus final : public NetworkStatus {
    Q_OBJECT
public:
    // Cheap: the backend, which asks the system bus (a few milliseconds,
    // never the network), loads on the first question or `loadAfterMs`
    // after construction, whichever comes first, so start-up never waits.
    explicit SystemNetworkStatus(QObject* parent = nullptr, int loadAfterMs = 500);

    [[nodiscard]] bool isOffline() const override;
    [[nodiscard]] bool isMetered() const override;
    // Whether a backend reports at all (loads it if need be).
    [[nodiscard]] bool hasBackend() const;

private:
    void load() const;

    mutable bool m_loaded = false;
    mutable bool m_hasBackend = false;
    mutable bool m_offline = false;
    mutable bool m_metered = false;
};

// A status set by hand: for tests of what depends on the network's state.
class ManualNetworkStatus final : public NetworkStatus {
    Q_OBJECT
public:
    using NetworkStatus::NetworkStatus;

    [[nodiscard]] bool isOffline() const override { return m_offline; }
    [[nodiscard]] bool isMetered() const override { return m_metered; }

    void setOffline(bool offline) {
        if (std::exchange(m_offline, offline) != offline)
            Q_EMIT offlineChanged(offline);
    }
    void announceChange() { Q_EMIT networkChanged(); }
    void setMetered(bool metered) {
        if (std::exchange(m_metered, metered) != metered)
            Q_EMIT meteredChanged(metered);
    }

private:
    bool m_offline = false;
    bool m_metered = false;
};
