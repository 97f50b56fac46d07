// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songkeeper.h"
#include "platform/linux/network/networkstatus.h"

#include <QTemporaryDir>

// A song cache in a folder of its own, with a network state a test sets.
// With a cap of 0 nothing is kept: every play goes to the network, as the
// tests of the engine's network rules need.
struct SongKeeperFixture {
    explicit SongKeeperFixture(qint64 capBytes = 0)
        : cache(dir.path(), capBytes) {}

    QTemporaryDir dir;
    SongCache cache;
    ManualNetworkStatus network;
    SongKeeper keeper{cache, network};
};
