// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "about/aboutwindow.h"
#include "about/weblinks.h"
#include "app/splashwindow.h"
#include "platform/windowing/formslot.h"
#include "player/mainwindow.h"

#include <QPointer>
#include <QString>

class Launcher;
class MediaPlayerFactory;
class SettingsStore;

// The program's windows and how they reach each other: the splash hands over
// to the main window, whose banner opens the About window and whose smiley
// opens the product page. Each window has one instance, made on first use.
class TunveloApp {
public:
    TunveloApp(MediaPlayerFactory& players, SettingsStore& settings, Launcher& launcher,
               QString applicationName);
    // Destroys the windows still loaded.
    ~TunveloApp();
    Q_DISABLE_COPY_MOVE(TunveloApp)

    // Loads and shows the splash window.
    void start();

    // Brings the program to the front, for a user who launched it again:
    // the splash while it shows (the main window follows at the hand-over),
    // otherwise the main window, restored when minimised and built afresh
    // when it was closed while the About window stays open.
    void activate();

    FormSlot<MainWindow>& mainWindow() { return m_main; }
    FormSlot<AboutWindow>& aboutWindow() { return m_about; }

private:
    MainWindow* createMainWindow();

    MediaPlayerFactory& m_players;
    SettingsStore& m_settings;
    QString m_applicationName;
    WebLinks m_links;
    FormSlot<MainWindow> m_main;
    FormSlot<AboutWindow> m_about;
    QPointer<SplashWindow> m_splash;
};
