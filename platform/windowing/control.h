// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QWidget>

// A windowless control drawn on its window's surface (a picture or a label).
// It takes clicks on its whole rectangle, transparent parts included, and keeps
// them: a click on a control never falls through to what lies beneath, whether
// or not anybody handles it. A control that reacts and takes focus (its owner
// gives it a focus policy) is clicked from the keyboard with Enter or Space.
class Control : public QWidget {
    Q_OBJECT
public:
    explicit Control(QWidget* parent);

    // Whether a click does something: somebody handles clicked(). Assistive
    // technology is offered a press action only then.
    [[nodiscard]] bool reacts() const;

Q_SIGNALS:
    // A press and release of the left button inside the control. A double
    // click gives one click: its second press is not counted.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_pressed = false;
};
