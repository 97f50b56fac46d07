// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/windowing/twips.h"

#include <QString>

#include <string_view>

// One control of a window's stored layout: its designer name, what it is, the
// picture it shows (if any) and its place in twips.
template <typename Kind, typename Art> struct LayoutPlace {
    std::string_view name;
    Kind kind;
    Art art;
    int left;
    int top;
    int width;
    int height;

    [[nodiscard]] constexpr twips::Rect rect() const { return {left, top, width, height}; }
    [[nodiscard]] QString objectName() const {
        return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    }
};
