// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QRect>

// Places and sizes of windows and controls are stored in twips, 1/1440 inch:
// 15 twips to a logical pixel. Qt's device-pixel ratio handles HiDPI screens.
namespace twips {

inline constexpr int perPixel = 15;

[[nodiscard]] constexpr int toPixels(int twips) {
    return twips / perPixel;
}
[[nodiscard]] constexpr int fromPixels(int pixels) {
    return pixels * perPixel;
}

// A control's place within its window's client area, in twips.
struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    [[nodiscard]] constexpr QRect toPixels() const {
        return {twips::toPixels(left), twips::toPixels(top), twips::toPixels(width),
                twips::toPixels(height)};
    }
};

// Font sizes are stored in points; at 96 dots per inch a point is 4/3 pixel.
// Fonts are sized in pixels so that the layout does not depend on the
// screen's reported resolution.
[[nodiscard]] constexpr int pointsToPixels(double points) {
    return static_cast<int>(points * 96.0 / 72.0 + 0.5);
}

} // namespace twips
