// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/tunveloapp.h"
#include "platform/linux/desktoplauncher.h"
#include "platform/linux/inisettingsstore.h"
#include "platform/linux/instance/singleinstance.h"
#include "platform/linux/media/gstreamer/gstmediaplayerfactory.h"
#include "platform/linux/media/songcache/songcache.h"
#include "platform/linux/media/songcache/songkeeper.h"
#include "platform/linux/network/networkstatus.h"
#include "platform/linux/network/sleepwatch.h"
#include "platform/windowing/displayplatform.h"
#include "platform/windowing/fonts.h"
#include "player/streamurl.h"
#include "translations/translationloader.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include <malloc.h>

int main(int argc, char* argv[]) {
    // Every song's stream runs streaming threads of its own, and what they
    // free stays in per-thread malloc arenas: resident memory grew with each
    // song asked for. Two arenas, set before any thread starts, hold it flat.
    mallopt(M_ARENA_MAX, 2);
    displayplatform::chooseBeforeApplication();
    QApplication application(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral(TUNVELO_APP_ID));
    // One running copy per session: a later launch brings the first to the front and ends.
    SingleInstance instance(QStringLiteral(TUNVELO_APP_ID), QDBusConnection::sessionBus());
    if (instance.claim() == SingleInstance::Claim::OtherActivated)
        return 0;
    registerWindowsFonts();
    // The program's own words in the user's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG),
    // English where it has none; installed before the first window reads them.
    QTranslator translator;
    if (loadTranslation(translator, QLocale::system().uiLanguages()))
        QCoreApplication::installTranslator(&translator);

    // Settings are kept under the running executable's file name.
    const QString applicationName =
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();

    // Songs once heard are kept on disk and play without the network; a
    // song that broke off waits for the network and goes on after the
    // system's sleep.
    SystemNetworkStatus network;
    SleepWatch sleep(QDBusConnection::systemBus());
    SongCache songCache(SongCache::defaultDirectory(), SongCache::capFromEnvironment());
    // Parts a killed program left, on the cache's worker while the splash shows;
    // the cache's destruction at the end waits for it and for a song being kept.
    songCache.cleanUpInBackground();
    SongKeeper keeper(songCache, network);
    GstMediaPlayerFactory players(keeper, &sleep);
    IniSettingsStore settings;
    DesktopLauncher launcher;
    TunveloApp app(players, settings, launcher, applicationName);
    QObject::connect(&instance, &SingleInstance::activationRequested, &application,
                     [&app] { app.activate(); });
    app.start();
    // The connection to the server opens in the background once the main
    // window is up (the splash shows for about 1.4 s), so that the first
    // request pays no name lookup and no connection of its own.
    constexpr int kWarmUpAfterMs = 2000;
    QTimer::singleShot(kWarmUpAfterMs, &keeper, [&keeper] { keeper.connectAhead(streamUrl(1)); });
    return QApplication::exec();
}
