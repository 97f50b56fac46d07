// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/mediaplayer.h"

class SleepWatch;
class SongKeeper;

// Creates GStreamer-backed media players. create() initialises GStreamer on
// first use and checks that every part a stream needs is installed; when one
// is missing it throws MediaEngineError naming the part and its package.
class GstMediaPlayerFactory final : public MediaPlayerFactory {
public:
    // The players keep songs through `keeper` and follow the network's
    // state it reports and the system's sleep (`sleep`, may be null); both
    // outlive every player made.
    explicit GstMediaPlayerFactory(SongKeeper& keeper, SleepWatch* sleep = nullptr)
        : m_keeper(keeper)
        , m_sleep(sleep) {}
    ~GstMediaPlayerFactory() override = default;
    Q_DISABLE_COPY_MOVE(GstMediaPlayerFactory)

    [[nodiscard]] MediaPlayer* create(const MediaPlayerSettings& settings,
                                      QWidget* parent) override;

    // What is missing for playback, in words; empty when all is there.
    [[nodiscard]] static QString missingParts();

private:
    SongKeeper& m_keeper;
    SleepWatch* m_sleep = nullptr;
};
