// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <stdexcept>
#include <string>

// Thrown when the media engine cannot be created; what() names what is missing.
class MediaEngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
