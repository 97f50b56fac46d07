// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The factory against real GStreamer installations: the full one of this
// machine, and partial ones made of links to some of its plugins, where the
// error must name the part that is missing and its package.

#include "platform/linux/media/gstreamer/gstmediaplayerfactory.h"
#include "platform/linux/media/tests/songkeeperfixture.h"
#include "platform/mediaengineerror.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

#include <memory>

namespace {
// Turns a second run of this binary into the probe. main() looks for it before QTest sees the
// arguments, and namesWhatIsMissing() passes it on.
constexpr auto kProbeArgument = "--print-missing-parts";

// The system's plugin directory, from where GStreamer found playbin.
QString systemPluginDir() {
    // The registry is filled by gst_init(), which must have run before. The lookup returns a
    // reference of its own, dropped below only after the file name has been copied out of the
    // plugin.
    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "playback");
    const QString file = plugin ? QString::fromUtf8(gst_plugin_get_filename(plugin)) : QString();
    if (plugin)
        gst_object_unref(plugin);
    return QFileInfo(file).absolutePath();
}
} // namespace

// The first test creates a player in this process. The second starts this same binary again for
// each row, with only that row's plugins in reach, and reads the error it prints.
class TestGstMediaPlayerFactory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void createsAPlayerWhereAllIsInstalled() {
        SongKeeperFixture songs;
        GstMediaPlayerFactory factory(songs.keeper);
        // Asked before create(), so that on a machine without some part the test fails with the
        // list of what is missing and not with an exception.
        QVERIFY2(GstMediaPlayerFactory::missingParts().isEmpty(),
                 qPrintable(GstMediaPlayerFactory::missingParts()));
        // Declared after the keeper and the factory, so it is destroyed before them and takes the
        // player, its child, along while both still exist.
        QWidget parent;
        MediaPlayer* player = factory.create(MediaPlayerSettings{}, &parent);
        QVERIFY(player);
        QCOMPARE(player->parent(), &parent);
        QCOMPARE(player->state(), MediaPlayer::State::Stopped);
    }

    void namesWhatIsMissing_data() {
        QTest::addColumn<QStringList>("plugins");
        QTest::addColumn<QStringList>("expected");
        // Plugin names as they appear in the file names: app stands for libgstapp.so. The rows
        // below leave out all of them, one or two.
        const QStringList all{QStringLiteral("coreelements"),      QStringLiteral("playback"),
                              QStringLiteral("typefindfunctions"), QStringLiteral("app"),
                              QStringLiteral("audioparsers"),      QStringLiteral("mpg123"),
                              QStringLiteral("audioconvert"),      QStringLiteral("pulseaudio"),
                              QStringLiteral("autodetect")};
        auto without = [&all](std::initializer_list<const char*> names) {
            QStringList rest = all;
            for (const char* n : names)
                rest.removeAll(QString::fromLatin1(n));
            return rest;
        };
        QTest::addRow("nothing") << QStringList{}
                                 << QStringList{QStringLiteral("playbin"),
                                                QStringLiteral("gstreamer1.0-plugins-base")};
        QTest::addRow("no song feed")
            << without({"app"})
            << QStringList{QStringLiteral("appsrc"), QStringLiteral("gstreamer1.0-plugins-base")};
        QTest::addRow("no MP3 parser")
            << without({"audioparsers"}) << QStringList{QStringLiteral("mpegaudioparse")};
        QTest::addRow("no MP3 decoder")
            << without({"mpg123"}) << QStringList{QStringLiteral("mpg123audiodec")};
        // Both plugins that can supply a sink are left out, and the error is expected to name
        // pulsesink and its package.
        QTest::addRow("no audio sink")
            << without({"pulseaudio", "autodetect"})
            << QStringList{QStringLiteral("pulsesink"), QStringLiteral("gstreamer1.0-pulseaudio")};
    }
    void namesWhatIsMissing() {
        QFETCH(QStringList, plugins);
        QFETCH(QStringList, expected);
        // systemPluginDir() needs a filled registry, and nothing else in this test initialises
        // GStreamer.
        gst_init(nullptr, nullptr);
        const QString systemDir = systemPluginDir();
        QVERIFY(!systemDir.isEmpty());
        QTemporaryDir pluginDir;
        QTemporaryDir registryDir;
        for (const QString& name : plugins) {
            const QString file = QStringLiteral("libgst%1.so").arg(name);
            QVERIFY2(QFile::link(systemDir + QLatin1Char('/') + file, pluginDir.filePath(file)),
                     qPrintable(file));
        }
        // A fresh process: GStreamer reads its plugin path once per process.
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both search paths lead to the directory of links, so plugins installed elsewhere on the
        // machine do not fill the gap.
        environment.insert(QStringLiteral("GST_PLUGIN_SYSTEM_PATH_1_0"), pluginDir.path());
        environment.insert(QStringLiteral("GST_PLUGIN_PATH_1_0"), pluginDir.path());
        // A registry file of its own makes the probe scan the links afresh. With the usual file it
        // could find the full set cached there, or overwrite that cache with the partial one.
        environment.insert(QStringLiteral("GST_REGISTRY_1_0"),
                           registryDir.filePath(QStringLiteral("registry.bin")));
        // Scans the plugins within the probe itself instead of in a helper process.
        environment.insert(QStringLiteral("GST_REGISTRY_FORK"), QStringLiteral("no"));
        probe.setProcessEnvironment(environment);
        probe.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kProbeArgument)});
        QVERIFY(probe.waitForFinished(60000));
        const QString output = QString::fromUtf8(probe.readAllStandardOutput());
        QCOMPARE(probe.exitCode(), 1); // create() threw
        for (const QString& word : expected)
            QVERIFY2(output.contains(word), qPrintable(output));
    }
};

// Written out because the binary has two roles: with the probe argument it tries to create one
// player and exits with 0 or 1, otherwise it runs the tests.
int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], kProbeArgument) == 0) {
        // Child of namesWhatIsMissing: try to create a player and print the error.
        QApplication app(argc, argv);
        try {
            SongKeeperFixture songs;
            GstMediaPlayerFactory factory(songs.keeper);
            QWidget parent;
            std::unique_ptr<MediaPlayer> player(factory.create(MediaPlayerSettings{}, &parent));
            // Gives up the pointer without deleting the player, which is left to its parent.
            player.release();
            return 0;
        } catch (const MediaEngineError& e) {
            // Goes to stdout because namesWhatIsMissing() searches that stream for the expected
            // words.
            std::fputs(e.what(), stdout);
            return 1;
        }
    }
    QApplication app(argc, argv);
    TestGstMediaPlayerFactory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gstmediaplayerfactory.moc"
