#pragma once

#include "settingsstore.h"

#include <QString>

// Settings kept as INI files under the user's configuration directory:
// $XDG_CONFIG_HOME/<application>/<application>.conf (default ~/.config).
//
// A write replaces one key's line and keeps every other byte of the file,
// then replaces the file atomically, so a program killed at any moment leaves
// either the old file or the complete new one.
class IniSettingsStore final : public SettingsStore {
public:
    // `configDir`: where the application folders live; empty for the user's
    // configuration directory.
    explicit IniSettingsStore(QString configDir = {});

    bool writeString(const QString& application, const QString& section, const QString& key,
                     const QString& value) override;

    [[nodiscard]] QString filePath(const QString& application) const;

private:
    QString m_configDir;
};
