// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The GStreamer elements a stream is built from, listed once: the factory
// checks them before it creates a player, the engine warms them up.
namespace gstrequirements {

// Initialises GStreamer and names every element that is missing, with the
// Debian package that brings it; empty when all are there. Loads the plugins
// of those found, so that the first song does not wait for them.
[[nodiscard]] QString missingParts();

// Loads every plugin that registers a type finder (type finding loads them
// all on its first use), creates each element once (their classes are set up
// on first creation) and lets GIO load its proxy, TLS and resolver modules
// (the HTTP library's first session looks them up). Slow: call it on a
// background thread.
void warmUp();

} // namespace gstrequirements
