// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/windowing/layoutplace.h"

#include <array>
#include <string_view>

// The main window's client area and its controls, in twips, in their stored
// order: the first is drawn on top. The list and the player are child windows
// and lie above every picture and the label whatever their place here.
namespace mainwindowlayout {

inline constexpr int clientWidth = 9270;
inline constexpr int clientHeight = 7950;

enum class Kind { List, Label, Picture, Player };
enum class Art { None, Banner, Smiley, Gradient, BevelHorizontal, BevelVertical };

using ControlPlace = LayoutPlace<Kind, Art>;

inline constexpr std::array<ControlPlace, 19> controls{{
    {"List1", Kind::List, Art::None, 0, 3120, 4335, 4740},
    {"Label1", Kind::Label, Art::None, 4320, 6480, 4935, 1575},
    {"Image5", Kind::Picture, Art::Smiley, 4920, 3000, 3840, 3840},
    {"Image4", Kind::Picture, Art::Gradient, 4320, 3120, 7500, 5400},
    {"Image2(4)", Kind::Picture, Art::BevelHorizontal, -120, 7920, 5610, 75},
    {"Image2(5)", Kind::Picture, Art::BevelHorizontal, 4080, 7920, 5610, 75},
    {"Image3(5)", Kind::Picture, Art::BevelVertical, 9240, 3000, 75, 5610},
    {"Image3(4)", Kind::Picture, Art::BevelVertical, 9240, 0, 75, 5610},
    {"Image2(6)", Kind::Picture, Art::BevelHorizontal, 0, 0, 5610, 75},
    {"Image3(3)", Kind::Picture, Art::BevelVertical, 4320, 3000, 75, 5610},
    {"Image3(2)", Kind::Picture, Art::BevelVertical, 4320, 0, 75, 5610},
    {"Image3(1)", Kind::Picture, Art::BevelVertical, 0, 2640, 75, 5610},
    {"Image3(0)", Kind::Picture, Art::BevelVertical, 0, 0, 75, 5610},
    {"Image2(3)", Kind::Picture, Art::BevelHorizontal, 4320, 0, 5610, 75},
    {"Image2(2)", Kind::Picture, Art::BevelHorizontal, -120, 0, 5610, 75},
    {"Image2(1)", Kind::Picture, Art::BevelHorizontal, 4320, 3000, 5610, 75},
    {"Image2(0)", Kind::Picture, Art::BevelHorizontal, 0, 3000, 5610, 75},
    {"Image1", Kind::Picture, Art::Banner, -120, 0, 4455, 3000},
    {"TunveloPlayer", Kind::Player, Art::None, 4320, 0, 4920, 3015},
}};

inline constexpr std::string_view greeting =
    "Tunvelo is an application for listening Nepali Teej Songs online. Happy Teej to all of "
    "you. Hope you are enjoying this Teej season!";

} // namespace mainwindowlayout
