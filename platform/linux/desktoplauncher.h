// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/launcher.h"

// Starts programs detached, without a shell: the first word of the command
// line names the program, the rest is its one argument. The desktop shell
// program named "Explorer" is the freedesktop URL opener, xdg-open, which
// hands a web address to the user's browser.
class DesktopLauncher final : public Launcher {
public:
    Result launch(const QString& commandLine, int windowStyle) override;
};
