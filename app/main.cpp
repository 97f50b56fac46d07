#include "desktoplauncher.h"
#include "displayplatform.h"
#include "fonts.h"
#include "gstmediaplayerfactory.h"
#include "inisettingsstore.h"
#include "tunveloapp.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char* argv[]) {
    displayplatform::chooseBeforeApplication();
    QApplication application(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral(TUNVELO_APP_ID));
    registerWindowsFonts();

    // Settings are kept under the running executable's file name.
    const QString applicationName =
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();

    GstMediaPlayerFactory players;
    IniSettingsStore settings;
    DesktopLauncher launcher;
    TunveloApp app(players, settings, launcher, applicationName);
    app.start();
    return QApplication::exec();
}
