// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/windowing/control.h"

#include "platform/windowing/controlaccessible.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>

Control::Control(QWidget* parent)
    : QWidget(parent) {
    installControlAccessibility();
    setFocusPolicy(Qt::NoFocus);
}

bool Control::reacts() const {
    return isSignalConnected(QMetaMethod::fromSignal(&Control::clicked));
}

void Control::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void Control::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        Q_EMIT clicked();
}

void Control::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a double click, not a click of its
    // own: a double click clicks once, so it opens a page or a window once.
    m_pressed = false;
    event->accept();
}

void Control::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool press = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    if (!press || event->modifiers() != Qt::NoModifier || !reacts()) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!event->isAutoRepeat())
        Q_EMIT clicked();
}
