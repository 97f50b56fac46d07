// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Starts programs without waiting for them.
class Launcher {
public:
    Launcher() = default;
    virtual ~Launcher() = default;
    Q_DISABLE_COPY_MOVE(Launcher)

    struct Result {
        std::optional<qint64> taskNumber; // set when the program started
        QString error;                    // why it did not, for a person
    };

    // `commandLine`: a program name, one space, and its single argument.
    // `windowStyle` 0 asks for the program's window to stay hidden.
    virtual Result launch(const QString& commandLine, int windowStyle) = 0;
};
