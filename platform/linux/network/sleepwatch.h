// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>

// The system's sleep as logind announces it on the system bus
// (org.freedesktop.login1.Manager's PrepareForSleep): aboutToSleep() just
// before it sleeps, wokeUp() once it runs again. Without a system bus, or
// without logind, neither ever comes.
//
// Lives on the GUI thread.
class SleepWatch : public QObject {
    Q_OBJECT
public:
    explicit SleepWatch(QDBusConnection systemBus, QObject* parent = nullptr);
    ~SleepWatch() override = default;
    Q_DISABLE_COPY_MOVE(SleepWatch)

    // Whether it listens: the bus is there.
    [[nodiscard]] bool isWatching() const { return m_watching; }

Q_SIGNALS:
    void aboutToSleep();
    void wokeUp();

private Q_SLOTS:
    // Named in a string: QDBusConnection::connect takes no member pointer.
    void onPrepareForSleep(bool sleeping);

private:
    bool m_watching = false;
};
