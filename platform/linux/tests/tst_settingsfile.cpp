// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Which file the settings store writes (the XDG rule for its folder), and
// which files it leaves as they are because QSettings would read them
// otherwise than line by line.

#include "platform/linux/inisettingsstore.h"
#include "platform/linux/xdgbasedir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that is missing or cannot be opened gives an empty result, the same as an empty file.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the folders on the way first. The file is closed when the function returns, so a store or
// QSettings opened afterwards sees all the bytes. A failed QVERIFY marks the test as failed but
// returns only from this helper.
void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void xdgBaseDirectory_data();
    void xdgBaseDirectory();
    void relativeConfigHomeIsIgnored();
    void joinedLinesLeaveTheFileAlone_data();
    void joinedLinesLeaveTheFileAlone();
};

// Only a value that starts with a slash is used, without its trailing slash. Each other one gives
// the home folder plus the suffix: "/home/ann" and "/.config" make "/home/ann/.config".
void TestSettingsFile::xdgBaseDirectory_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("folder");
    const QString home = QStringLiteral("/home/ann");
    QTest::addRow("absolute") << "/srv/conf"
                              << "/srv/conf";
    QTest::addRow("absolute, trailing slash") << "/srv/conf/"
                                              << "/srv/conf";
    QTest::addRow("unset") << ""
                           << "/home/ann/.config";
    QTest::addRow("relative") << "conf"
                              << "/home/ann/.config";
    QTest::addRow("relative, dotted") << "./conf"
                                      << "/home/ann/.config";
    QTest::addRow("relative, climbing") << "../../etc"
                                        << "/home/ann/.config";
    // Expanding the tilde is a shell's work. Here it is an ordinary character, so the value counts
    // as relative.
    QTest::addRow("home-relative, unexpanded") << "~/.config"
                                               << "/home/ann/.config";
}

void TestSettingsFile::xdgBaseDirectory() {
    QFETCH(QString, value);
    QFETCH(QString, folder);
    // The leading `::` is needed: this slot has the same name and would otherwise hide the
    // function under test.
    QCOMPARE(::xdgBaseDirectory(value, QStringLiteral("/home/ann"), QStringLiteral("/.config")),
             folder);
}

// A relative XDG_CONFIG_HOME names nothing: the file lands under
// ~/.config, and nothing appears below the working folder.
void TestSettingsFile::relativeConfigHomeIsIgnored() {
    // Two separate folders, so that a file made relative to the working folder cannot be mistaken
    // for one made under the home folder.
    QTemporaryDir home, work;
    const QByteArray oldHome = qgetenv("HOME");
    const QString oldWork = QDir::currentPath();
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", "relative-config");
    QVERIFY(QDir::setCurrent(work.path()));
    {
        // The store lives only in this block, so everything it does, its destruction included,
        // happens under the test's environment and working folder.
        IniSettingsStore store;
        QVERIFY(store.writeString(QStringLiteral("tunvelo"), QStringLiteral("Settings"),
                                  QStringLiteral("Channel"), QStringLiteral("4")));
    }
    // The process-wide state is put back before the comparisons, which return from the test when
    // they fail.
    QDir::setCurrent(oldWork);
    qputenv("HOME", oldHome);
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(readAll(home.path() + QStringLiteral("/.config/tunvelo/tunvelo.conf")),
             QByteArray("[Settings]\nChannel=4\n"));
    // A store that took the relative value would have left a `relative-config` folder here.
    QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// QSettings joins lines at an open quote or a backslash at a line end: a
// line written after one would not read back, so such a file is left as it
// was. Quotes and backslashes that join nothing are no reason to refuse.
void TestSettingsFile::joinedLinesLeaveTheFileAlone_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("written");
    // The quote opened before Teej also takes in the line ends after it, so a [Settings] section
    // added below would become part of the title's value.
    QTest::addRow("a quote left open") << QByteArray("[Other]\ntitle=\"Teej\nx=1\n") << false;
    QTest::addRow("a continued line") << QByteArray("[Other]\npath=a\\\nb\n") << false;
    // The last line has no end yet. Adding one to write more below would turn the backslash into a
    // continuation and join the new line to `path`.
    QTest::addRow("a backslash at the end") << QByteArray("[Other]\npath=a\\") << false;
    QTest::addRow("the section spelt with a slash")
        << QByteArray("[Settings/\r\nChannel=3\r\n") << false;
    // %61 is the letter a, so QSettings reads the last line as Channel too. Being the later one it
    // wins: changing only Channel=1 to 9 would still read back as 5.
    QTest::addRow("the key spelt with a percent escape")
        << QByteArray("[Settings]\nChannel=1\nCh%61nnel=5\n") << false;
    // The doubled backslashes are C++ spelling: the header in the file is `[Settings\\]`, with two
    // of them.
    QTest::addRow("the section spelt with backslashes")
        << QByteArray("[Settings\\\\]\nV=5\n") << false;
    QTest::addRow("escapes in another header")
        << QByteArray("[Settings\\#\\\xa7\\!\\\\]\nV=5") << false;
    // The literal is split after the mark because the C of Channel is a hexadecimal digit and
    // would otherwise be read as part of the \xbf escape.
    QTest::addRow("a key in the section behind a byte-order mark")
        << QByteArray("[Settings]\nChannel=4\n\xef\xbb\xbf"
                      "Channel=9\n")
        << false;
    QTest::addRow("a vertical tab before the header")
        << QByteArray("\x0b[Settings]\nVolume=5\n") << false;
    QTest::addRow("a header without its bracket")
        << QByteArray("[Settings/)\r\nChannel=4\nx\r\n") << false;
    // The length is given because a QByteArray made from a plain literal would end at the first
    // NUL. The 20 bytes are 15 for the header line with its CRLF and 5 for `h=1` with its own.
    QTest::addRow("a NUL byte in a header")
        << QByteArray("[Settings/\0\0]\r\nh=1\r\n", 20) << false;
    // QSettings ends a line at a lone CR as well, so [Other] starts a section for it, while a
    // reader that splits at LF alone sees `x=1` and the header as one line.
    QTest::addRow("lines ended by a lone CR")
        << QByteArray("[Settings]\nx=1\r[Other]\ny=2\n") << false;
    QTest::addRow("quotes closed on their line")
        << QByteArray("[Other]\ntitle=\"Teej\"\n[Settings]\nChannel=2\n") << true;
    QTest::addRow("a quote in a comment") << QByteArray("; \"quoted\n[Settings]\n") << true;
    // In the file this is `x=a\"b`: the backslash escapes the quote, so it opens nothing.
    QTest::addRow("an escaped quote") << QByteArray("[Other]\nx=a\\\"b\n") << true;
}

void TestSettingsFile::joinedLinesLeaveTheFileAlone() {
    QFETCH(QByteArray, before);
    QFETCH(bool, written);
    QTemporaryDir config;
    const QString path = config.path() + QStringLiteral("/tunvelo/tunvelo.conf");
    // The file has to be in place, at the path the store derives from its folder, before the write
    // that judges it.
    writeAll(path, before);
    IniSettingsStore store(config.path());
    QCOMPARE(store.writeString(QStringLiteral("tunvelo"), QStringLiteral("Settings"),
                               QStringLiteral("Channel"), QStringLiteral("9")),
             written);
    // A refusal has to leave every byte as it was, not just the value.
    if (!written) {
        QCOMPARE(readAll(path), before);
        return;
    }
    // Read back through QSettings and not as bytes, because its way of joining lines is what
    // decides whether the value counts.
    QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("Settings/Channel")),
             QVariant(QStringLiteral("9")));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
