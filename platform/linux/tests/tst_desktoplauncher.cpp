// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/desktoplauncher.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Puts a stand-in `xdg-open` that records its arguments, one per line, first
// on PATH.
class StandInOpener {
public:
    // PATH is process-wide, so its old value is saved here before it is replaced and put back by
    // the destructor. The object has to outlive the launch it serves.
    StandInOpener()
        : m_oldPath(qgetenv("PATH")) {
        const QString script = m_dir.path() + QStringLiteral("/xdg-open");
        QFile file(script);
        if (file.open(QIODevice::WriteOnly)) {
            // The arguments go to a temporary name first and are then renamed, so `xdg-open.args`
            // appears complete and a waiting test never reads half of it. `$0` is the script's own
            // path, which puts both files beside it.
            file.write(
                "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                "mv \"$0.args.tmp\" \"$0.args\"\n");
            // Closing flushes the script and ends the write access; Linux refuses to execute a
            // file that is still open for writing.
            file.close();
        }
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The system folders stay on PATH because the script itself needs `mv`.
        qputenv("PATH", m_dir.path().toUtf8() + ":/usr/bin:/bin");
    }
    ~StandInOpener() { qputenv("PATH", m_oldPath); }
    Q_DISABLE_COPY_MOVE(StandInOpener)

    [[nodiscard]] QString argumentsFile() const {
        return m_dir.path() + QStringLiteral("/xdg-open.args");
    }
    [[nodiscard]] QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

// Polls because the opener runs on its own after launch() returns: up to 100 times 20 ms, about 2
// s. If the file never comes, the result is empty and the caller's comparison fails.
QByteArray waitForArguments(const QString& path) {
    QFile file(path);
    for (int i = 0; i < 100 && !file.exists(); ++i)
        QTest::qWait(20);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDesktopLauncher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void explorerOpensTheUrl_data();
    void explorerOpensTheUrl();
    void missingOpenerFails();
};

void TestDesktopLauncher::explorerOpensTheUrl_data() {
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QByteArray>("arguments");
    QTest::addRow("product page") << QStringLiteral("Explorer http://www.tunvelo.example/Tunvelo/")
                                  << QByteArray("http://www.tunvelo.example/Tunvelo/\n");
    QTest::addRow("home page") << QStringLiteral("Explorer http://www.tunvelo.example/")
                               << QByteArray("http://www.tunvelo.example/\n");
    // No shell sees the line: its rest is one argument, taken as it stands.
    QTest::addRow("shell characters stay text")
        << QStringLiteral("Explorer http://a.example/x;touch $HOME/pwned 'q' `id`")
        << QByteArray("http://a.example/x;touch $HOME/pwned 'q' `id`\n");
}

// "Explorer" names the desktop's URL opener; it gets the rest of the line as
// its one argument, and the launch does not wait for it.
void TestDesktopLauncher::explorerOpensTheUrl() {
    QFETCH(QString, commandLine);
    QFETCH(QByteArray, arguments);
    // Has to exist before launch(), or the desktop's real opener would be started.
    StandInOpener opener;
    DesktopLauncher launcher;
    const Launcher::Result result = launcher.launch(commandLine, 0);
    QVERIFY2(result.taskNumber.has_value(), qPrintable(result.error));
    QVERIFY(*result.taskNumber > 0);
    QCOMPARE(waitForArguments(opener.argumentsFile()), arguments);
    // Had a shell run the third row's line, its `touch $HOME/pwned` would have made this file. The
    // check comes after the arguments arrived, when the opener has done its work.
    QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/pwned")));
}

void TestDesktopLauncher::missingOpenerFails() {
    StandInOpener opener;
    // PATH now names only a folder that does not exist, so an xdg-open installed on the machine is
    // not found either. The destructor of `opener` still restores the original value.
    qputenv("PATH", opener.dir().toUtf8() + "/nowhere");
    DesktopLauncher launcher;
    // Announced before the launch that logs it; the test also fails if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("xdg-open.*not found")));
    const Launcher::Result result =
        launcher.launch(QStringLiteral("Explorer http://www.tunvelo.example/"), 0);
    QVERIFY(!result.taskNumber.has_value());
    QCOMPARE(result.error, QStringLiteral("xdg-open is not installed"));
}

QTEST_GUILESS_MAIN(TestDesktopLauncher)
#include "tst_desktoplauncher.moc"
