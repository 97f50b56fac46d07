// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/tunveloapp.h"

#include "platform/linux/mpris/mprisservice.h"
#include "platform/windowing/unhandledfailure.h"

// Builds no window: the slots only receive functions that make one later. Those functions reach
// the members through `this`, which is why the class can be neither copied nor moved.
TunveloApp::TunveloApp(MediaPlayerFactory& players, SettingsStore& settings, Launcher& launcher,
                       QString applicationName)
    : m_players(players)
    , m_settings(settings)
    , m_applicationName(std::move(applicationName))
    , m_links(launcher)
    , m_main([this] { return createMainWindow(); })
    , m_about([this] { return new AboutWindow(m_links); }) {}

TunveloApp::~TunveloApp() {
    // Null if the splash has already been deleted, and deleting null does nothing.
    delete m_splash.data();
}

void TunveloApp::start() {
    m_splash = new SplashWindow([this] { m_main.show(); });
    m_splash->showModeless();
}

void TunveloApp::activate() {
    // Both conditions count. The splash can outlive the hand-over for a moment, and then the main
    // window is the one to raise. With the splash gone and no main window loaded, the call below
    // builds a new one.
    if (m_splash && !m_main.loaded()) {
        m_splash->showModeless();
        return;
    }
    runHandler(m_main.loaded(), [this] { m_main.show(); });
}

// Runs again for each main window built after a close, so the connections and the MPRIS service
// are made anew each time.
MainWindow* TunveloApp::createMainWindow() {
    auto* window = new MainWindow(m_players, m_settings, m_applicationName);
    // The window is also the context object, so the connection ends when it is destroyed.
    QObject::connect(window, &MainWindow::aboutRequested, window, [this] { m_about.show(); });
    QObject::connect(window, &MainWindow::productPageRequested, window,
                     [this, window] { m_links.openProductPage(window); });

    // Media keys and shell media widgets reach the player through MPRIS for as
    // long as the window lives.
    auto* mpris = new MprisService(
        window->player(), [this] { m_main.show(); },
        MprisIdentity{QStringLiteral("tunvelo"), QStringLiteral("Tunvelo"),
                      QStringLiteral(TUNVELO_APP_ID)},
        QDBusConnection::sessionBus(), window);
    QObject::connect(window, &MainWindow::songRequested, mpris, &MprisService::setTrack);
    return window;
}
