// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "player/mainwindow.h"
#include "test_support/fakes.h"

#include <QPointer>

// The main window over a fake player factory and a fake settings store, under
// the application name "tunvelo". The window may close itself (it is deleted
// on close); whatever is left goes with the fixture.
struct MainWindowFixture {
    FakeMediaPlayerFactory players;
    FakeSettingsStore settings;
    QPointer<MainWindow> window = new MainWindow(players, settings, QStringLiteral("tunvelo"));

    MainWindowFixture() = default;
    ~MainWindowFixture() { delete window; }
    Q_DISABLE_COPY_MOVE(MainWindowFixture)

    // The player the window embeds.
    [[nodiscard]] FakeMediaPlayer& player() const { return *players.last; }
};
