// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/windowing/unhandledfailure.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>

// Logs the failure, shows it in a modal box and, once that is closed, tells the event loop to end
// with code 1. form.cpp logs to this same category.
Q_LOGGING_CATEGORY(lcWindowing, "tunvelo.windowing", QtWarningMsg)

void reportUnhandledFailure(QWidget* window, const QString& message) {
    qCCritical(lcWindowing).noquote() << "unhandled failure:" << message;
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), message,
                    QMessageBox::Ok, window);
    // Keeps markup characters in the message from being read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QStringLiteral("unhandledFailureBox"));
    box.exec();
    QApplication::exit(1);
}
