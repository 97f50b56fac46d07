// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Makes the Tahoma faces of Debian's fonts-wine usable: that package installs
// them outside fontconfig's folders, so they are added to this program alone.
void registerWindowsFonts();
