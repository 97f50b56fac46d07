// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "test_support/fakes.h"

#include "platform/mediaengineerror.h"

// Test doubles that keep what they are asked in public lists and answer at once. Signals go out
// from inside the call, so their effects can be checked as soon as it returns. An equal volume,
// mute, title or state is dropped without a signal, while setUrl() records and emits even for an
// equal URL.
FakeMediaPlayer::FakeMediaPlayer(const MediaPlayerSettings& settings, QWidget* parent)
    : MediaPlayer(parent)
    , m_settings(settings)
    , m_url(settings.url)
    , m_volume(settings.volume)
    , m_muted(settings.mute) {
    setFocusPolicy(Qt::StrongFocus);
}

void FakeMediaPlayer::setUrl(const QUrl& url) {
    m_url = url;
    position = -1;
    assignedUrls.append(url);
    // Goes out before the state changes, so a slot sees the new URL together with the old state.
    Q_EMIT urlChanged(url);
    if (m_settings.autoStart)
        setState(startState);
}

void FakeMediaPlayer::setVolume(int volume) {
    if (volume == m_volume)
        return;
    m_volume = volume;
    Q_EMIT volumeChanged(volume);
}

void FakeMediaPlayer::setMuted(bool muted) {
    if (muted == m_muted)
        return;
    m_muted = muted;
    Q_EMIT mutedChanged(muted);
}

void FakeMediaPlayer::setStreamTitle(const QString& title) {
    if (title == m_streamTitle)
        return;
    m_streamTitle = title;
    Q_EMIT streamTitleChanged(title);
}

void FakeMediaPlayer::setState(State state) {
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

MediaPlayer* FakeMediaPlayerFactory::create(const MediaPlayerSettings& settings, QWidget* parent) {
    // Thrown before a player is made, so `last` keeps its earlier value.
    if (failure)
        throw MediaEngineError(failure->toStdString());
    last = new FakeMediaPlayer(settings, parent);
    return last;
}

bool FakeSettingsStore::writeString(const QString& application, const QString& section,
                                    const QString& key, const QString& value) {
    if (refuse)
        return false;
    writes.append({application, section, key, value});
    return true;
}

Launcher::Result FakeLauncher::launch(const QString& commandLine, int windowStyle) {
    if (failure)
        return {std::nullopt, *failure};
    commandLines.append(commandLine);
    windowStyles.append(windowStyle);
    // The list already holds this command line, so the first launch answers 1001 and the second
    // 1002.
    return {static_cast<qint64>(1000 + commandLines.size()), {}};
}
