// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/songstart.h"

#include "platform/linux/media/songcache/songfetch.h"

// Defaulted here, not in the header: destroying `underway` needs the complete SongFetch, which the
// header only forward-declares.
SongStart::SongStart() = default;
SongStart::~SongStart() = default;
SongStart::SongStart(SongStart&&) noexcept = default;
SongStart& SongStart::operator=(SongStart&&) noexcept = default;
