#pragma once

#include "platform/mediaplayer.h"

class NetworkStatus;
class SleepWatch;

// Creates GStreamer-backed media players. create() initialises GStreamer on
// first use and checks that every part a stream needs is installed; when one
// is missing it throws MediaEngineError naming the part and its package.
class GstMediaPlayerFactory final : public MediaPlayerFactory {
public:
    GstMediaPlayerFactory() = default;
    // The players' engines follow the network's state and the system's sleep
    // (both outlive every player made).
    GstMediaPlayerFactory(NetworkStatus& network, SleepWatch& sleep)
        : m_network(&network)
        , m_sleep(&sleep) {}
    ~GstMediaPlayerFactory() override = default;
    Q_DISABLE_COPY_MOVE(GstMediaPlayerFactory)

    [[nodiscard]] MediaPlayer* create(const MediaPlayerSettings& settings,
                                      QWidget* parent) override;

    // What is missing for playback, in words; empty when all is there.
    [[nodiscard]] static QString missingParts();

private:
    NetworkStatus* m_network = nullptr;
    SleepWatch* m_sleep = nullptr;
};
