// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/windowing/control.h"
#include "platform/windowing/twips.h"

#include <QColor>
#include <QFont>
#include <QString>

// A label with a transparent background: only its text is drawn, broken into
// lines at word boundaries inside the rectangle and cut off at its edges.
// Always plain text. While it has the focus, a focus frame surrounds the text.
class LabelControl : public Control {
    Q_OBJECT
public:
    LabelControl(const QString& text, const twips::Rect& place, const QFont& font,
                 const QColor& color, Qt::Alignment alignment, QWidget* parent);

    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QColor color() const { return m_color; }
    [[nodiscard]] Qt::Alignment alignment() const { return m_alignment; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
    Qt::Alignment m_alignment;
};
