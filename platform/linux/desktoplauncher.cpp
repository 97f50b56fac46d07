// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/desktoplauncher.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

// Splits a command line into a program and at most one argument, finds the program on the PATH and
// starts it detached. Both failures are logged and also returned as text.
Q_LOGGING_CATEGORY(lcLauncher, "tunvelo.launcher", QtWarningMsg)

Launcher::Result DesktopLauncher::launch(const QString& commandLine, int windowStyle) {
    // No window of ours to hide: xdg-open shows nothing itself, and the
    // browser it starts belongs to the user.
    Q_UNUSED(windowStyle)

    const qsizetype space = commandLine.indexOf(QLatin1Char(' '));
    // Only the first space splits: "Explorer a b" gives the program "Explorer" and the single
    // argument "a b".
    QString program = space < 0 ? commandLine : commandLine.left(space);
    QStringList arguments;
    if (space >= 0)
        arguments << commandLine.mid(space + 1);
    if (program == QLatin1String("Explorer"))
        program = QStringLiteral("xdg-open");

    // Looked up before starting, so that a missing program gets its own message instead of a
    // general start failure.
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty()) {
        qCWarning(lcLauncher).noquote() << program << "not found for" << commandLine;
        return {std::nullopt, QStringLiteral("%1 is not installed").arg(program)};
    }

    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    // The started program is independent of `process`, whose destruction on return does not end
    // it.
    if (!process.startDetached(&pid)) {
        qCWarning(lcLauncher).noquote() << "could not start" << executable << process.errorString();
        return {std::nullopt,
                QStringLiteral("%1 could not be started: %2").arg(program, process.errorString())};
    }
    return {pid, {}};
}
