/*
 * Checks IniSettingsStore against real files. Each test gives the store a temporary folder, writes
 * one value through writeString() and then compares what is on disk, mostly byte by byte, so that
 * order, blank lines and comments count as well as values. The update and refusal tests take their
 * cases from tables: one pairs the file's bytes before and after, the other names an obstacle that
 * the test body sets up. The refusal test also changes state of the whole process, a signal's
 * handling and a file size limit, and lifts the limit before it checks results.
 */
#include "inisettingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, so a missing file shows up as a mismatch with the
// non-empty bytes expected.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folder first, as the store has not made it yet. The file is closed on return,
// so its bytes are on disk before the store runs. A failed QVERIFY here leaves only this helper;
// the calling test goes on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesWhereTheDesktopExpects();
    void update_data();
    void update();
    void readableByQSettings();
    void refusedWritesLeaveTheFileAlone_data();
    void refusedWritesLeaveTheFileAlone();
};

void TestSettingsStore::writesWhereTheDesktopExpects() {
    QTemporaryDir home;
    // Set before the store is built, so the default constructor already finds the temporary
    // folder.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    IniSettingsStore store;
    QVERIFY(store.writeString(QStringLiteral("tunvelo"), QStringLiteral("Settings"),
                              QStringLiteral("Channel"), QStringLiteral("6")));
    // The application name gives both the folder and the file's base name.
    const QString path = home.path() + QStringLiteral("/tunvelo/tunvelo.conf");
    QCOMPARE(store.filePath(QStringLiteral("tunvelo")), path);
    // In a new file the section header comes first, with no blank line above it.
    QCOMPARE(readAll(path), QByteArray("[Settings]\nChannel=6\n"));
    qunsetenv("XDG_CONFIG_HOME");
}

// Every row is the file before and after the same write: Channel=23 in [Settings].
void TestSettingsStore::update_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addRow("replaces the value")
        << QByteArray("[Settings]\nChannel=3\n") << QByteArray("[Settings]\nChannel=23\n");
    // The blanks around the equals sign don't hide the key, and the rewritten line has none.
    QTest::addRow("replaces a value written with blanks")
        << QByteArray("[Settings]\nChannel = 3\n") << QByteArray("[Settings]\nChannel=23\n");
    // Channel is in two sections: the 9 under [General] must stay while the 1 under [Settings]
    // becomes 23.
    QTest::addRow("keeps other keys, sections and comments")
        << QByteArray("; "
                      "mine\n[General]\nChannel=9\n\n[Settings]\nVolume=7\nChannel=1\nOther=x\n\n["
                      "Z]\nk=v\n")
        << QByteArray("; "
                      "mine\n[General]\nChannel=9\n\n[Settings]\nVolume=7\nChannel=23\nOther=x\n\n["
                      "Z]\nk=v\n");
    // The new key goes right after the section's last key, ahead of the blank line that separates
    // the next section.
    QTest::addRow("adds the key to its section")
        << QByteArray("[Settings]\nVolume=7\n\n[Z]\nk=v\n")
        << QByteArray("[Settings]\nVolume=7\nChannel=23\n\n[Z]\nk=v\n");
    // The old text lacks a final newline. It has to be ended first, or the new header would run
    // into k=v; a blank line then sets the section apart.
    QTest::addRow("adds the section")
        << QByteArray("[Z]\nk=v") << QByteArray("[Z]\nk=v\n\n[Settings]\nChannel=23\n");
    // Differing only in case, [settings] is another section and keeps its own Channel.
    QTest::addRow("section names are exact")
        << QByteArray("[settings]\nChannel=1\n")
        << QByteArray("[settings]\nChannel=1\n\n[Settings]\nChannel=23\n");
}

void TestSettingsStore::update() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QTemporaryDir config;
    IniSettingsStore store(config.path());
    const QString path = store.filePath(QStringLiteral("tunvelo"));
    writeAll(path, before);
    QVERIFY(store.writeString(QStringLiteral("tunvelo"), QStringLiteral("Settings"),
                              QStringLiteral("Channel"), QStringLiteral("23")));
    QCOMPARE(readAll(path), after);
    // No temporary file is left beside it.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
             QStringList{QStringLiteral("tunvelo.conf")});
}

void TestSettingsStore::readableByQSettings() {
    QTemporaryDir config;
    IniSettingsStore store(config.path());
    // Starting with a foreign section shows that QSettings still finds the old value as well as
    // the new one.
    writeAll(store.filePath(QStringLiteral("tunvelo")), QByteArray("[Other]\nname=value\n"));
    QVERIFY(store.writeString(QStringLiteral("tunvelo"), QStringLiteral("Settings"),
                              QStringLiteral("Channel"), QStringLiteral("0")));
    QSettings settings(store.filePath(QStringLiteral("tunvelo")), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("Settings/Channel")).toString(), QStringLiteral("0"));
    QCOMPARE(settings.value(QStringLiteral("Other/name")).toString(), QStringLiteral("value"));
}

// Each kind selects a branch of the test's setup; "full" is the one handled by the final else.
void TestSettingsStore::refusedWritesLeaveTheFileAlone_data() {
    QTest::addColumn<QString>("kind");
    QTest::addRow("read-only folder") << QStringLiteral("read-only");
    QTest::addRow("folder where the file should be") << QStringLiteral("folder");
    QTest::addRow("file where the folder should be") << QStringLiteral("file");
    QTest::addRow("no room for the file") << QStringLiteral("full");
    QTest::addRow("a device where the file should be") << QStringLiteral("device");
}

// A store that cannot write says so and damages nothing.
void TestSettingsStore::refusedWritesLeaveTheFileAlone() {
    QFETCH(QString, kind);
    QTemporaryDir config;
    QString configDir = config.path();
    const QByteArray before("[Settings]\nChannel=3\nVolume=7\n");
    QString path = configDir + QStringLiteral("/tunvelo/tunvelo.conf");

    if (kind == QLatin1String("read-only")) {
        // Permission bits don't bind root, so the write would succeed and the row would prove
        // nothing.
        if (geteuid() == 0)
            QSKIP("root writes into read-only folders");
        writeAll(path, before);
        // Read and execute stay on, so the checks below can still open the file and list the
        // folder; only creating or replacing entries is denied.
        QVERIFY(QFile::setPermissions(QFileInfo(path).absolutePath(),
                                      QFile::ReadOwner | QFile::ExeOwner));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("file")) {
        writeAll(configDir + QStringLiteral("/tunvelo"), before);
        // The old bytes now sit where the folder would be, so the comparison below must read that
        // file.
        path = configDir + QStringLiteral("/tunvelo");
    } else if (kind == QLatin1String("device")) {
        // Reading a device such as /dev/zero would never end.
        QVERIFY(QDir().mkpath(configDir + QStringLiteral("/tunvelo")));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else {
        // A file size limit below the file's new size makes the write fail
        // as a full disk would, with the old file in place.
        writeAll(path, before);
        // By default this signal ends the process; ignored, it lets the write return an error
        // instead.
        signal(SIGXFSZ, SIG_IGN);
        // Old and new contents are both 30 bytes, so 16 cuts the write short. Only the soft limit
        // drops: with the hard one left unlimited, the test can raise it again.
        const rlimit limit{16, RLIM_INFINITY};
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }

    IniSettingsStore store(configDir);
    // Must be registered before the write. Qt Test fails the row if the warning never comes, so
    // this also checks that the refusal is logged.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("could not store.*tunvelo")));
    const bool written = store.writeString(QStringLiteral("tunvelo"), QStringLiteral("Settings"),
                                           QStringLiteral("Channel"), QStringLiteral("9"));
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    // Lifted before any check can return early, so that later writes by this process are not cut
    // off.
    setrlimit(RLIMIT_FSIZE, &unlimited);
    QVERIFY(!written);
    if (kind != QLatin1String("folder") && kind != QLatin1String("device"))
        QCOMPARE(readAll(path), before);
    // Nothing but the file itself is left in the folder.
    if (kind == QLatin1String("full") || kind == QLatin1String("read-only"))
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
                 QStringList{QStringLiteral("tunvelo.conf")});
    // Gives back write permission so that QTemporaryDir can delete the read-only folder's
    // contents.
    QFile::setPermissions(configDir + QStringLiteral("/tunvelo"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
