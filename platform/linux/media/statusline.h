// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLabel>

// The player's status line: one line of plain text. Assistive technology sees
// it as a notification whose name is the text shown (a change is signalled as
// a name change); announce() has a screen reader speak it at once, for what a
// listener must hear even while the focus is elsewhere, such as a failure.
class StatusLine final : public QLabel {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent);

    // Shows `text` and tells assistive technology that the line's name changed.
    void setStatus(const QString& text);

    // Asks assistive technology to present the line as it reads now.
    void announce();
};
