// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusAbstractAdaptor>
#include <QVariantMap>

class SingleInstance;

// The D-Bus face of SingleInstance: Activate of the freedesktop
// org.freedesktop.Application interface, the one method of it this program
// has a use for (it opens no files and has no actions). A child of the
// instance, forwarding to it; the method name is the interface's, hence the
// capital.
class ApplicationAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationAdaptor(SingleInstance& instance);

public Q_SLOTS:
    // `platformData` (a startup notification id, an activation token) is
    // not used: the windowing layer brings the window up itself.
    void Activate(const QVariantMap& platformData);

private:
    SingleInstance& m_instance;
};
