// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/settingsstore.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <thread>

// Settings kept as INI files under the user's configuration directory:
// $XDG_CONFIG_HOME/<application>/<application>.conf (default ~/.config).
//
// A write replaces one key's line and keeps every other byte of the file
// (a byte-order mark, the file's own line ends, other sections), then
// replaces the file atomically, so a program killed at any moment leaves
// either the old file or the complete new one. A symbolic link is followed
// to the file it names, which is replaced in its own folder; the link stays.
//
// A file of up to `largeFileSize` bytes is written before writeString()
// returns. A larger one, or any file while an earlier write is still under
// way, is written by a background thread, so a caller on the GUI thread never
// waits for a rewrite of someone's huge file: writeString() refuses at once
// what it can tell will fail (a folder or device in the file's place, a link
// into a missing folder, ...), and a failure met later in the background is
// logged the same way. Background writes keep their order, several requests
// for one key waiting together end in the last value, and the destructor
// waits until every accepted write is in its file.
class IniSettingsStore final : public SettingsStore {
public:
    // Above this size a file is rewritten in the background. Rewriting and
    // flushing a file of this size costs about as much again as the flush of
    // the tiny file every user has (~15 ms on the build machine's disk); a
    // 50 MB file took 2.4 s there.
    static constexpr qint64 largeFileSize = 64 * 1024;

    // `configDir`: where the application folders live; empty for the user's
    // configuration directory.
    explicit IniSettingsStore(QString configDir = {});
    ~IniSettingsStore() override;
    Q_DISABLE_COPY_MOVE(IniSettingsStore)

    bool writeString(const QString& application, const QString& section, const QString& key,
                     const QString& value) override;

    // Waits until every write handed to the background is in its file.
    // Returns false when one of them failed since the last flush (each
    // failure has been logged).
    bool flush();

    [[nodiscard]] QString filePath(const QString& application) const;

private:
    struct Request {
        QString path, section, key, value;
    };

    // Sets every request's value in the file at `path` with one
    // replacement; returns the reason of a failure, empty on success.
    static QString writeFile(const QString& path, const QList<Request>& requests);
    void writeInBackground();

    QString m_configDir;

    // Guards everything below. The background thread holds it only to take
    // the waiting requests and to say it is done, never while it writes.
    std::mutex m_mutex;
    std::condition_variable m_idle;
    QList<Request> m_waiting;
    bool m_writing = false;
    bool m_failed = false;
    std::thread m_writer;
};
