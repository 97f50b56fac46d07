#include "tunveloapp.h"

#include "splashwindow.h"

TunveloApp::TunveloApp(MediaPlayerFactory& players, SettingsStore& settings, Launcher& launcher,
                       QString applicationName)
    : m_players(players)
    , m_settings(settings)
    , m_applicationName(std::move(applicationName))
    , m_links(launcher)
    , m_main([this] { return createMainWindow(); })
    , m_about([this] { return new AboutWindow(m_links); })
{
}

void TunveloApp::start()
{
    auto* splash = new SplashWindow([this] { m_main.show(); });
    splash->showModeless();
}

MainWindow* TunveloApp::createMainWindow()
{
    auto* window = new MainWindow(m_players, m_settings, m_applicationName);
    QObject::connect(window, &MainWindow::aboutRequested, window, [this] { m_about.show(); });
    QObject::connect(window, &MainWindow::productPageRequested, window,
                     [this, window] { m_links.openProductPage(window); });
    return window;
}
