// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/network/sleepwatch.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcNetwork)

SleepWatch::SleepWatch(QDBusConnection systemBus, QObject* parent)
    : QObject(parent) {
    if (!systemBus.isConnected()) {
        qCInfo(lcNetwork) << "no system bus: sleep goes unnoticed";
        return;
    }
    // A match on the signal alone: logind need not run yet, nor ever.
    m_watching = systemBus.connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(onPrepareForSleep(bool)));
}

void SleepWatch::onPrepareForSleep(bool sleeping) {
    qCInfo(lcNetwork) << (sleeping ? "the system goes to sleep" : "the system woke up");
    if (sleeping)
        Q_EMIT aboutToSleep();
    else
        Q_EMIT wokeUp();
}
