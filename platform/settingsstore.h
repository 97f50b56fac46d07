// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

// Per-user settings: string values addressed by application, section and key,
// kept beyond the end of the run.
class SettingsStore {
public:
    SettingsStore() = default;
    virtual ~SettingsStore() = default;
    Q_DISABLE_COPY_MOVE(SettingsStore)

    // Stores `value`, replacing an earlier value under the same names and
    // leaving every other value as it was. Returns false when the store
    // refused the write (the reason is logged). A store may finish a write
    // after returning; a failure it meets then is logged the same way.
    virtual bool writeString(const QString& application, const QString& section, const QString& key,
                             const QString& value) = 0;
};
