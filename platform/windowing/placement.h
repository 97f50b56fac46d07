// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace placement {

// The top-left corner for a window's outer frame (caption bar and borders
// included) of size `frame`: centred on `screen`, but never off `available`,
// the screen's free area (without panels). Along an axis where the frame is
// larger than the free area it starts at the area's left or top edge, so that
// its caption bar and close button stay on the screen. An empty `available`
// stands for the whole screen.
[[nodiscard]] QPoint centredTopLeft(const QRect& screen, const QRect& available,
                                    const QSize& frame);

} // namespace placement
