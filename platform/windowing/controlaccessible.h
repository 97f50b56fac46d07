// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// How assistive technology (a screen reader, over AT-SPI) sees the windowing
// layer's widgets. A label control is static text whose name is its text; a
// control that reacts to clicks (somebody handles Control::clicked) also
// offers the press action, which clicks it: a label as a link, a picture as
// a button, named by its accessible name. A picture that does not react is
// decoration: its form leaves it out of its children, so it is not in the tree.
//
// Installs the interfaces with QAccessible::installFactory; every Control and
// Form calls this when made, so it only matters to a caller that asks for an
// interface before any of them exists. Safe to call more than once.
void installControlAccessibility();
