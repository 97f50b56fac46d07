#include "control.h"

#include <QMouseEvent>

Control::Control(QWidget* parent)
    : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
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
