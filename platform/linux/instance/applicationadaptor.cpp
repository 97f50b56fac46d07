// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/instance/applicationadaptor.h"

#include "platform/linux/instance/singleinstance.h"

// Forwards D-Bus activation to the instance, which is also the QObject parent: it deletes this
// adaptor, and ExportAdaptors finds it there.
ApplicationAdaptor::ApplicationAdaptor(SingleInstance& instance)
    : QDBusAbstractAdaptor(&instance)
    , m_instance(instance) {}

void ApplicationAdaptor::Activate(const QVariantMap& platformData) {
    Q_UNUSED(platformData)
    m_instance.activate();
}
