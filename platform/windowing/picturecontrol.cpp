// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/windowing/picturecontrol.h"

#include "platform/windowing/twips.h"

#include <QPainter>

PictureControl::PictureControl(const QPixmap& picture, int leftTwips, int topTwips, QWidget* parent)
    : Control(parent)
    , m_picture(picture) {
    const QSize size = m_picture.deviceIndependentSize().toSize();
    setGeometry(twips::toPixels(leftTwips), twips::toPixels(topTwips), size.width(), size.height());
}

void PictureControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Where the screen's ratio is not the picture's (a 2x picture on a 1.5x
    // screen), filter the scaling; at equal ratios every pixel is copied as is.
    painter.setRenderHint(QPainter::SmoothPixmapTransform,
                          !qFuzzyCompare(devicePixelRatioF(), m_picture.devicePixelRatio()));
    painter.drawPixmap(0, 0, m_picture);
}
