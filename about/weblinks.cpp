// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "about/weblinks.h"

#include "platform/launcher.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

// Hands fixed command lines to a borrowed launcher, which must outlive this object. Both public
// calls go through open(), which shows a message box if the launch fails.
WebLinks::WebLinks(Launcher& launcher)
    : m_launcher(launcher) {}

void WebLinks::openProductPage(QWidget* window) {
    open(productPageCommand, window);
}

void WebLinks::openHomePage(QWidget* window) {
    open(homePageCommand, window);
}

void WebLinks::open(const QString& commandLine, QWidget* window) {
    // A task number marks success, and then nothing is shown.
    const Launcher::Result result = m_launcher.launch(commandLine, hiddenWindow);
    if (result.taskNumber)
        return;

    // Takes what follows the first space, so the message names the address without "Explorer".
    // Without a space, indexOf() gives -1 and the whole line is kept.
    const QString page = commandLine.mid(commandLine.indexOf(QLatin1Char(' ')) + 1);
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Tunvelo"),
        QCoreApplication::translate("WebLinks", "The page %1 could not be opened.").arg(page),
        QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("launchFailedMessage"));
    box->setTextFormat(Qt::PlainText);
    // Qt's own word for the button has no Nepali in Qt's translations.
    box->button(QMessageBox::Ok)->setText(QCoreApplication::translate("WebLinks", "OK"));
    box->setInformativeText(result.error);
    // show() returns at once, so the box lives on the heap and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    box->show();
}
