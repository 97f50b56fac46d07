// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/windowing/labelcontrol.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

// Paints plain text over a transparent widget. The constructor sets the font, place and colour
// once; each paint lays the text out again in the widget's current rectangle.
LabelControl::LabelControl(const QString& text, const twips::Rect& place, const QFont& font,
                           const QColor& color, Qt::Alignment alignment, QWidget* parent)
    : Control(parent)
    , m_text(text)
    , m_color(color)
    , m_alignment(alignment) {
    setFont(font);
    setGeometry(place.toPixels());
    setAttribute(Qt::WA_TranslucentBackground);
}

void LabelControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_color);
    painter.setFont(font());
    painter.setClipRect(rect());
    const int flags = static_cast<int>(m_alignment | Qt::AlignTop) | Qt::TextWordWrap;
    QRect drawn;
    // `drawn` receives the box the text really fills, which the focus frame below needs.
    painter.drawText(rect(), flags, m_text, &drawn);
    if (hasFocus()) {
        // Only a label that takes focus (a link) ever has it: frame its text.
        QStyleOptionFocusRect frame;
        frame.initFrom(this);
        // Text 50 wide at the left edge of a wider label gets a frame from 0 to 51: the extra
        // pixel on the left is cut off.
        frame.rect = drawn.adjusted(-1, 0, 1, 0) & rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
    }
}
