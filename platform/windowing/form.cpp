// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/windowing/form.h"

#include "platform/windowing/controlaccessible.h"
#include "platform/windowing/placement.h"
#include "platform/windowing/twips.h"
#include "platform/windowing/x11windowstate.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QWindow>

Q_DECLARE_LOGGING_CATEGORY(lcWindowing)

namespace {

Qt::WindowFlags flagsFor(BorderStyle border) {
    switch (border) {
    case BorderStyle::None:
        return Qt::Window | Qt::FramelessWindowHint;
    case BorderStyle::FixedToolWindow:
    case BorderStyle::SizableToolWindow:
        return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    }
    return Qt::Window;
}

} // namespace

Form::Form(const FormSettings& settings, QWidget* parent)
    : QWidget(parent, flagsFor(settings.border))
    , m_settings(settings) {
    installControlAccessibility();
    // Closing a window unloads it; a later show builds it afresh.
    setAttribute(Qt::WA_DeleteOnClose);
    // Qt leaves tool windows out of the "last window closed" rule; every form
    // of this program counts, so that the program ends only when none is left.
    setAttribute(Qt::WA_QuitOnClose);
    setWindowTitle(settings.caption);
    if (!settings.icon.isNull())
        setWindowIcon(settings.icon);

    const QSize client(twips::toPixels(settings.clientWidthTwips),
                       twips::toPixels(settings.clientHeightTwips));
    if (settings.border == BorderStyle::SizableToolWindow)
        resize(client);
    else
        setFixedSize(client);
    setMousePointer(settings.pointer);
}

void Form::showModeless() {
    if (!m_placed) {
        m_placed = true;
        if (!m_settings.showInTaskbar)
            x11::setSkipTaskbar(*this);
        QMargins frameMargins;
        if (m_settings.border != BorderStyle::None) {
            x11::setCloseButtonOnly(*this, m_settings.border == BorderStyle::SizableToolWindow);
            // The whole window, caption bar and borders included, is centred.
            frameMargins = x11::expectedFrameMargins(*this).value_or(QMargins());
        }
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QPoint frameTopLeft = placement::centredTopLeft(
                screen->geometry(), screen->availableGeometry(), size().grownBy(frameMargins));
            QWindow* handle = windowHandle();
            if (frameMargins.isNull() || !handle)
                move(frameTopLeft);
            else // the client area's own place, inside the expected frame
                handle->setPosition(frameTopLeft + QPoint(frameMargins.left(), frameMargins.top()));
        }
    }
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void Form::setMousePointer(MousePointer pointer) {
    m_pointer = pointer;
    setCursor(pointer == MousePointer::Hourglass ? Qt::WaitCursor : Qt::ArrowCursor);
}

void Form::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    qCDebug(lcWindowing).noquote()
        << "shown:" << windowTitle() << "on" << QGuiApplication::platformName();
    if (!m_settings.showInTaskbar)
        x11::setSkipTaskbar(*this, !isMinimized());
}

void Form::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !m_settings.showInTaskbar && isVisible())
        x11::setSkipTaskbar(*this, !isMinimized());
}
