#pragma once

#include "layoutplace.h"

#include <array>
#include <string_view>

// The About window's client area and its eight controls, in twips, in their
// stored order: the first is drawn on top.
namespace aboutwindowlayout {

inline constexpr int clientWidth = 10710;
inline constexpr int clientHeight = 2385;

enum class Kind { Label, Picture };
enum class Art { None, Portrait, Flag, Gradient, Banner };

using ControlPlace = LayoutPlace<Kind, Art>;

inline constexpr std::array<ControlPlace, 8> controls{{
    {"Label4", Kind::Label, Art::None, 4200, 2160, 3855, 255},
    {"Image4", Kind::Picture, Art::Portrait, 8160, 0, 2565, 2595},
    {"Label3", Kind::Label, Art::None, 5400, 720, 2415, 495},
    {"Label2", Kind::Label, Art::None, 5160, 240, 3015, 495},
    {"Label1", Kind::Label, Art::None, 4320, 1080, 3735, 1815},
    {"Image2", Kind::Picture, Art::Flag, 4440, 120, 720, 720},
    {"Image3", Kind::Picture, Art::Gradient, 3960, 0, 7500, 5400},
    {"Image1", Kind::Picture, Art::Banner, 0, -240, 4455, 3000},
}};

} // namespace aboutwindowlayout
