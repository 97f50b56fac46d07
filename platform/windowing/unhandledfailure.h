// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <exception>

class QWidget;

// The default for a failure that a handler does not handle itself: a message
// box naming the error (over `window` when given), then the end of the
// program with exit code 1.
void reportUnhandledFailure(QWidget* window, const QString& message);

// Runs an event handler under that default.
template <typename Handler> void runHandler(QWidget* window, Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        reportUnhandledFailure(window, QString::fromUtf8(error.what()));
    }
}
