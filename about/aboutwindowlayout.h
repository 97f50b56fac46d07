// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/windowing/layoutplace.h"

#include <array>
#include <cstdint>
#include <string_view>

// The About window's client area and its eight controls, in twips, in their
// stored order: the first is drawn on top. A label's row also holds its text,
// font and colour; the font family is Tahoma throughout.
namespace aboutwindowlayout {

inline constexpr int clientWidth = 10710;
inline constexpr int clientHeight = 2385;

enum class Kind { Label, Picture };
enum class Art { None, Portrait, Flag, Gradient, Banner };
enum class Align { Left, Centre };
// What a click on the control does.
enum class Action { None, OpenHomePage };

// How a label draws its text; pictures have none.
struct TextLook {
    std::string_view text; // Latin-1
    double points = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::uint32_t rgb = 0; // 0xRRGGBB
    Align align = Align::Left;
};

struct ControlPlace : LayoutPlace<Kind, Art> {
    TextLook look;
    Action action = Action::None;
};

inline constexpr std::array<ControlPlace, 8> controls{{
    {{"Label4", Kind::Label, Art::None, 4200, 2160, 3855, 255},
     {TUNVELO_HOST, 8.25, false, false, true, 0xC0FFFF, Align::Centre},
     Action::OpenHomePage},
    {{"Image4", Kind::Picture, Art::Portrait, 8160, 0, 2565, 2595}, {}, Action::None},
    {{"Label3", Kind::Label, Art::None, 5400, 720, 2415, 495},
     {"by Rajan Thapa", 14.25, false, true, false, 0xC0FFC0, Align::Centre},
     Action::None},
    {{"Label2", Kind::Label, Art::None, 5160, 240, 3015, 495},
     {"Tunvelo V2", 18, true, false, false, 0xFF80FF, Align::Left},
     Action::None},
    {{"Label1", Kind::Label, Art::None, 4320, 1080, 3735, 1815},
     {"Tunvelo is an application for listening Nepali Teej Songs online.", 14.25, true, false,
      false, 0xFFFFFF, Align::Centre},
     Action::None},
    {{"Image2", Kind::Picture, Art::Flag, 4440, 120, 720, 720}, {}, Action::None},
    {{"Image3", Kind::Picture, Art::Gradient, 3960, 0, 7500, 5400}, {}, Action::None},
    {{"Image1", Kind::Picture, Art::Banner, 0, -240, 4455, 3000}, {}, Action::None},
}};

} // namespace aboutwindowlayout
