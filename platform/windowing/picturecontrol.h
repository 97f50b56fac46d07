// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/windowing/control.h"

#include <QPixmap>

// A picture drawn at its natural size from the control's top-left corner,
// unscaled and without a border; the control measures the picture in logical
// pixels (a 2x picture with device pixel ratio 2 measures as its 1x version).
class PictureControl : public Control {
    Q_OBJECT
public:
    // `leftTwips`/`topTwips`: the control's place in its window's client area.
    PictureControl(const QPixmap& picture, int leftTwips, int topTwips, QWidget* parent);

    [[nodiscard]] const QPixmap& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
};
