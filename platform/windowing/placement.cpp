// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/windowing/placement.h"

#include <algorithm>

namespace placement {

// Centres on the whole screen first, then shifts each axis into the free area on its own, so a
// panel moves the window only where they would overlap.
QPoint centredTopLeft(const QRect& screen, const QRect& available, const QSize& frame) {
    QRect placed(QPoint(), frame);
    placed.moveCenter(screen.center());
    const QRect area = available.isEmpty() ? screen : available;
    const auto fit = [](int start, int extent, int areaStart, int areaExtent) {
        // Must come before the clamp, whose upper bound would otherwise fall below its lower one.
        if (extent >= areaExtent)
            return areaStart;
        return std::clamp(start, areaStart, areaStart + areaExtent - extent);
    };
    return {fit(placed.left(), frame.width(), area.left(), area.width()),
            fit(placed.top(), frame.height(), area.top(), area.height())};
}

} // namespace placement
