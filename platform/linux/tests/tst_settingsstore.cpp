// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/inisettingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets or clears a folder's immutable attribute (FS_IMMUTABLE_FL): nothing,
// not even root, creates, renames or removes files in an immutable folder.
// False where the file system or the process's capabilities do not allow it.
bool setImmutable(const QString& folder, bool immutable) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// An unreadable or missing file gives an empty result, so comparing it with expected contents
// fails the test instead of stopping it.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes past the store, to set up what it will find. The file is closed on return, which matters
// where a test lowers the file size limit right afterwards.
void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// What the symbolic link at `path` says, as written; empty if it is no link.
QByteArray linkTarget(const QString& path) {
    // readlink() adds no terminating NUL and returns the number of bytes it wrote, so the buffer
    // is cut to that length. It returns -1 for something that is no link, or is not there.
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(),
                                      static_cast<size_t>(target.size()));
    return length < 0 ? QByteArray() : target.left(length);
}

} // namespace

// Most checks compare whole files byte by byte, because the store has to keep what it does not
// change. Reading through QSettings comes on top, to show that the value also counts for a reader.
// All tests share one process, so environment variables and the file size limit carry over unless
// a test puts them back.
class TestSettingsStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesWhereTheDesktopExpects();
    void update_data();
    void update();
    void readableByQSettings();
    void writesThroughLinks_data();
    void writesThroughLinks();
    void refusedWritesLeaveTheFileAlone_data();
    void refusedWritesLeaveTheFileAlone();
    void largeFileWritesLandInOrderBeforeTheEnd();
    void largeFileFailureIsReportedWhenMet();
};

void TestSettingsStore::writesWhereTheDesktopExpects() {
    QTemporaryDir home;
    // Set before the store is made: without a folder of its own the store goes by this variable.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    IniSettingsStore store;
    QVERIFY(store.writeString(QStringLiteral("tunvelo"), QStringLiteral("Settings"),
                              QStringLiteral("Channel"), QStringLiteral("6")));
    // The name is used twice, for the folder and for the file in it: "tunvelo" gives
    // tunvelo/tunvelo.conf below the base folder.
    const QString path = home.path() + QStringLiteral("/tunvelo/tunvelo.conf");
    QCOMPARE(store.filePath(QStringLiteral("tunvelo")), path);
    QCOMPARE(readAll(path), QByteArray("[Settings]\nChannel=6\n"));
    qunsetenv("XDG_CONFIG_HOME");
}

// Each row is a file before and after Channel is set to 23 in [Settings]. The new value is longer
// than the old one-digit ones, so a replacement also has to move the bytes after it.
void TestSettingsStore::update_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addRow("replaces the value")
        << QByteArray("[Settings]\nChannel=3\n") << QByteArray("[Settings]\nChannel=23\n");
    // Blanks around the equals sign do not hide the key, and the new line is written without them.
    QTest::addRow("replaces a value written with blanks")
        << QByteArray("[Settings]\nChannel = 3\n") << QByteArray("[Settings]\nChannel=23\n");
    // [General] has a Channel too, which has to stay 9: the key is looked for in its own section
    // only.
    QTest::addRow("keeps other keys, sections and comments")
        << QByteArray("; "
                      "mine\n[General]\nChannel=9\n\n[Settings]\nVolume=7\nChannel=1\nOther=x\n\n["
                      "Z]\nk=v\n")
        << QByteArray("; "
                      "mine\n[General]\nChannel=9\n\n[Settings]\nVolume=7\nChannel=23\nOther=x\n\n["
                      "Z]\nk=v\n");
    // The new line goes right after the section's last entry and before the blank line that
    // separates it from [Z], so the spacing between sections is kept.
    QTest::addRow("adds the key to its section")
        << QByteArray("[Settings]\nVolume=7\n\n[Z]\nk=v\n")
        << QByteArray("[Settings]\nVolume=7\nChannel=23\n\n[Z]\nk=v\n");
    // The last line `k=v` first gets the line end it lacks; then a blank line sets the new section
    // apart.
    QTest::addRow("adds the section")
        << QByteArray("[Z]\nk=v") << QByteArray("[Z]\nk=v\n\n[Settings]\nChannel=23\n");
    // The names differ only in case, so [settings] is another section. Its Channel stays 1 and a
    // new [Settings] is added.
    QTest::addRow("section names are exact")
        << QByteArray("[settings]\nChannel=1\n")
        << QByteArray("[settings]\nChannel=1\n\n[Settings]\nChannel=23\n");
    // A replaced line keeps the ending it had, here none. In the next row the line end has to be
    // added, since a new line follows.
    QTest::addRow("no line end at the end")
        << QByteArray("[Settings]\nChannel=3") << QByteArray("[Settings]\nChannel=23");
    QTest::addRow("key added after a last line without its end")
        << QByteArray("[Settings]\nVolume=7") << QByteArray("[Settings]\nVolume=7\nChannel=23\n");

    // A reader lets the later of two sections or lines win.
    QTest::addRow("two sections, the key in both")
        << QByteArray("[Settings]\nChannel=1\n\n[Z]\nk=v\n\n[Settings]\nChannel=2\nVolume=7\n")
        << QByteArray("[Settings]\nChannel=1\n\n[Z]\nk=v\n\n[Settings]\nChannel=23\nVolume=7\n");
    // Only the first section has the key, so nothing later overrides it and it is changed in
    // place, not added to the second section.
    QTest::addRow("two sections, the key in the first")
        << QByteArray("[Settings]\nChannel=1\n\n[Settings]\nVolume=7\n")
        << QByteArray("[Settings]\nChannel=23\n\n[Settings]\nVolume=7\n");
    // With the key in neither section it is added to the last one, after Other=x.
    QTest::addRow("two sections, the key in neither")
        << QByteArray("[Settings]\nVolume=7\n\n[Z]\nk=v\n[Settings]\nOther=x\n")
        << QByteArray("[Settings]\nVolume=7\n\n[Z]\nk=v\n[Settings]\nOther=x\nChannel=23\n");
    // Only the last of the two lines changes. Channel=1 may stay, as a reader takes the later 23.
    QTest::addRow("the key twice in its section")
        << QByteArray("[Settings]\nChannel=1\nChannel=2\n")
        << QByteArray("[Settings]\nChannel=1\nChannel=23\n");

    // A byte-order mark stays in front and hides nothing.
    QTest::addRow("byte-order mark, replaces the value")
        << QByteArray("\xEF\xBB\xBF[Settings]\nChannel=3\n")
        << QByteArray("\xEF\xBB\xBF[Settings]\nChannel=23\n");
    // If the mark were taken as part of the first line, [Settings] would not be recognised and a
    // second section would be added at the end.
    QTest::addRow("byte-order mark, adds the key")
        << QByteArray("\xEF\xBB\xBF[Settings]\nVolume=7\n")
        << QByteArray("\xEF\xBB\xBF[Settings]\nVolume=7\nChannel=23\n");
    QTest::addRow("byte-order mark, adds the section")
        << QByteArray("\xEF\xBB\xBF[Z]\nk=v\n")
        << QByteArray("\xEF\xBB\xBF[Z]\nk=v\n\n[Settings]\nChannel=23\n");
    // Apart from the mark the file is empty, so the section follows it directly, without the blank
    // line that otherwise sets a new section apart.
    QTest::addRow("byte-order mark only")
        << QByteArray("\xEF\xBB\xBF") << QByteArray("\xEF\xBB\xBF[Settings]\nChannel=23\n");

    // CRLF files keep CRLF, on new lines too.
    QTest::addRow("CRLF, replaces the value")
        << QByteArray("[Settings]\r\nChannel=3\r\nVolume=7\r\n")
        << QByteArray("[Settings]\r\nChannel=23\r\nVolume=7\r\n");
    QTest::addRow("CRLF, adds the key")
        << QByteArray("[Settings]\r\nVolume=7\r\n\r\n[Z]\r\nk=v\r\n")
        << QByteArray("[Settings]\r\nVolume=7\r\nChannel=23\r\n\r\n[Z]\r\nk=v\r\n");
    // The last line has no ending to copy, so the CRLF after [Z] sets the style for the end it
    // gets and for the lines added.
    QTest::addRow("CRLF, adds the section")
        << QByteArray("[Z]\r\nk=v") << QByteArray("[Z]\r\nk=v\r\n\r\n[Settings]\r\nChannel=23\r\n");
    // Three cases at once: the mark stays in front, the header's CRLF sets the style, and Volume=7
    // gets its line end before the key is added.
    QTest::addRow("CRLF after a byte-order mark, adds the key after a last line without its end")
        << QByteArray("\xEF\xBB\xBF[Settings]\r\nVolume=7")
        << QByteArray("\xEF\xBB\xBF[Settings]\r\nVolume=7\r\nChannel=23\r\n");
}

void TestSettingsStore::update() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QTemporaryDir config;
    IniSettingsStore store(config.path());
    const QString path = store.filePath(QStringLiteral("tunvelo"));
    // Written after the store was made: the store has to go by the file as it is when
    // writeString() is called.
    writeAll(path, before);
    QVERIFY(store.writeString(QStringLiteral("tunvelo"), QStringLiteral("Settings"),
                              QStringLiteral("Channel"), QStringLiteral("23")));
    QCOMPARE(readAll(path), after);
    // No temporary file is left beside it.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
             QStringList{QStringLiteral("tunvelo.conf")});
    // What a reader sees.
    QSettings settings(path, QSettings::IniFormat);
    // The byte comparison shows the form, this one the meaning. In the rows with two sections or
    // two lines it also confirms that the line changed is the one that wins.
    QCOMPARE(settings.value(QStringLiteral("Settings/Channel")).toString(), QStringLiteral("23"));
    // QSettings reports a file it cannot parse through its status, even where it still finds the
    // value.
    QCOMPARE(settings.status(), QSettings::NoError);
}

void TestSettingsStore::readableByQSettings() {
    QTemporaryDir config;
    IniSettingsStore store(config.path());
    // The file starts without a [Settings] section, so the write has to add one, and the section
    // already there has to stay readable beside it.
    writeAll(store.filePath(QStringLiteral("tunvelo")), QByteArray("[Other]\nname=value\n"));
    QVERIFY(store.writeString(QStringLiteral("tunvelo"), QStringLiteral("Settings"),
                              QStringLiteral("Channel"), QStringLiteral("0")));
    QSettings settings(store.filePath(QStringLiteral("tunvelo")), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("Settings/Channel")).toString(), QStringLiteral("0"));
    QCOMPARE(settings.value(QStringLiteral("Other/name")).toString(), QStringLiteral("value"));
}

// %1 stands for the test's temporary folder, which is known only when the test runs.
void TestSettingsStore::writesThroughLinks_data() {
    QTest::addColumn<QString>("link");   // what tunvelo.conf points at
    QTest::addColumn<QString>("middle"); // what links/middle.conf points at, if used
    QTest::addColumn<bool>("existing");  // whether dotfiles/tunvelo.conf is there before
    QTest::addRow("absolute link")
        << QStringLiteral("%1/dotfiles/tunvelo.conf") << QString() << true;
    // A relative link counts from the folder that holds it. From config/tunvelo two steps up lead
    // to the temporary folder, and from there to dotfiles.
    QTest::addRow("relative link")
        << QStringLiteral("../../dotfiles/tunvelo.conf") << QString() << true;
    // The second link lies in links/, so its own `..` leads to the temporary folder. Each link has
    // to be resolved from its own place, not from that of the first.
    QTest::addRow("chain of links") << QStringLiteral("%1/links/middle.conf")
                                    << QStringLiteral("../dotfiles/tunvelo.conf") << true;
    // The linked file does not exist, but its folder does, so the write has to make the file there
    // and leave the link.
    QTest::addRow("dangling link")
        << QStringLiteral("../../dotfiles/tunvelo.conf") << QString() << false;
    QTest::addRow("dangling chain") << QStringLiteral("%1/links/middle.conf")
                                    << QStringLiteral("../dotfiles/tunvelo.conf") << false;
}

// Settings kept elsewhere (a repository of dotfiles) and linked into place:
// the value lands in the linked file, in its own folder, and every link stays.
void TestSettingsStore::writesThroughLinks() {
    QFETCH(QString, link);
    QFETCH(QString, middle);
    QFETCH(bool, existing);
    QTemporaryDir home;
    const QString configDir = home.path() + QStringLiteral("/config");
    const QString dotfiles = home.path() + QStringLiteral("/dotfiles");
    const QString real = dotfiles + QStringLiteral("/tunvelo.conf");
    // Made in each row, the dangling ones too: the store does not make a missing folder that a
    // link points into, it refuses the write.
    QVERIFY(QDir().mkpath(dotfiles));
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/links")));
    if (existing) {
        writeAll(real, QByteArray("; mine\n[Settings]\nChannel=3\nVolume=7\n"));
        // Only the owner may read and write, so the mode check further down can tell whether a
        // rewrite kept the file's permissions.
        QVERIFY(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner));
    }
    IniSettingsStore store(configDir);
    const QString path = store.filePath(QStringLiteral("tunvelo"));
    // symlink() makes no folders, so the one that holds the link has to be there first.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QByteArray linkText = QString(link).replace(QLatin1String("%1"), home.path()).toUtf8();
    const QByteArray middleText = middle.toUtf8();
    const QString middlePath = home.path() + QStringLiteral("/links/middle.conf");
    QCOMPARE(::symlink(linkText.constData(), QFile::encodeName(path).constData()), 0);
    if (!middle.isEmpty())
        QCOMPARE(::symlink(middleText.constData(), QFile::encodeName(middlePath).constData()), 0);

    QVERIFY(store.writeString(QStringLiteral("tunvelo"), QStringLiteral("Settings"),
                              QStringLiteral("Channel"), QStringLiteral("23")));

    QCOMPARE(readAll(real), existing ? QByteArray("; mine\n[Settings]\nChannel=23\nVolume=7\n")
                                     : QByteArray("[Settings]\nChannel=23\n"));
    struct stat info {};
    // stat() follows links, but `real` is the file at their end, so this describes the file that
    // was written.
    QCOMPARE(::stat(QFile::encodeName(real).constData(), &info), 0);
    // The mask drops the file type and keeps the permission bits. An existing file has to keep its
    // 0600; one that the write made comes out as 0644.
    QCOMPARE(info.st_mode & 07777, existing ? 0600u : 0644u);
    // Compares the link's text as written, so a link replaced by a plain file or rewritten to a
    // resolved path would fail here.
    QCOMPARE(linkTarget(path), linkText);
    if (!middle.isEmpty())
        QCOMPARE(linkTarget(middlePath), middleText);
    // Nothing else is left in either folder.
    QCOMPARE(QDir(dotfiles).entryList(QDir::Files | QDir::System),
             QStringList{QStringLiteral("tunvelo.conf")});
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::System),
             QStringList{QStringLiteral("tunvelo.conf")});
    QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("Settings/Channel")).toString(), QStringLiteral("23"));
}

void TestSettingsStore::refusedWritesLeaveTheFileAlone_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("linkTo"); // for kind "link": what tunvelo.conf points at
    QTest::addRow("read-only folder") << QStringLiteral("read-only") << QString();
    QTest::addRow("folder where the file should be") << QStringLiteral("folder") << QString();
    QTest::addRow("file where the folder should be") << QStringLiteral("file") << QString();
    QTest::addRow("no room for the file") << QStringLiteral("full") << QString();
    // Reading a device such as /dev/zero would never end.
    QTest::addRow("a device where the file should be")
        << QStringLiteral("link") << QStringLiteral("/dev/zero");
    // A link is never replaced by a file of ours.
    QTest::addRow("link into a missing folder")
        << QStringLiteral("link") << QStringLiteral("%1/gone/tunvelo.conf");
    // The link names itself: its relative target is looked up in its own folder, so following it
    // never arrives at a file.
    QTest::addRow("links in a loop") << QStringLiteral("link") << QStringLiteral("tunvelo.conf");
    // No file can be made in /proc, not even by root, so this row needs no skip as the read-only
    // folder does.
    QTest::addRow("link into a folder nobody can write")
        << QStringLiteral("link") << QStringLiteral("/proc/tunvelo.conf");
    // This file exists and can be read, unlike the one in the row above, so the write has to fail
    // later, at replacing its contents.
    QTest::addRow("link to a file in a folder nobody can write")
        << QStringLiteral("link") << QStringLiteral("/proc/version");
}

// A store that cannot write says so at once and damages nothing.
void TestSettingsStore::refusedWritesLeaveTheFileAlone() {
    QFETCH(QString, kind);
    QFETCH(QString, linkTo);
    QTemporaryDir config;
    QString configDir = config.path();
    const QByteArray before("[Settings]\nChannel=3\nVolume=7\n");
    QString path = configDir + QStringLiteral("/tunvelo/tunvelo.conf");
    const QByteArray linkText = QString(linkTo).replace(QLatin1String("%1"), configDir).toUtf8();

    // Root writes through permissions: its read-only folder is an immutable
    // one (what "chattr +i" sets), undone before the folder is removed.
    QString immutable;
    const auto mutableAgain = qScopeGuard([&immutable] {
        if (!immutable.isEmpty())
            setImmutable(immutable, false);
    });
    if (kind == QLatin1String("read-only")) {
        writeAll(path, before);
        const QString folder = QFileInfo(path).absolutePath();
        if (geteuid() == 0) {
            if (!setImmutable(folder, true))
                QSKIP("root writes into read-only folders, and this file system or "
                      "container cannot make a folder immutable");
            immutable = folder;
        } else {
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("file")) {
        writeAll(configDir + QStringLiteral("/tunvelo"), before);
        path = configDir + QStringLiteral("/tunvelo");
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(configDir + QStringLiteral("/tunvelo")));
        QCOMPARE(::symlink(linkText.constData(), QFile::encodeName(path).constData()), 0);
    } else {
        // A file size limit below the file's new size makes the write fail
        // as a full disk would, with the old file in place.
        writeAll(path, before);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, RLIM_INFINITY};
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }

    IniSettingsStore store(configDir);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("could not store.*tunvelo")));
    const bool written = store.writeString(QStringLiteral("tunvelo"), QStringLiteral("Settings"),
                                           QStringLiteral("Channel"), QStringLiteral("9"));
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &unlimited);
    QVERIFY(!written);
    if (kind == QLatin1String("link")) {
        QCOMPARE(linkTarget(path), linkText);
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::System),
                 QStringList{QStringLiteral("tunvelo.conf")});
    } else if (kind != QLatin1String("folder")) {
        QCOMPARE(readAll(path), before);
    }
    // Nothing but the file itself is left in the folder.
    if (kind == QLatin1String("full") || kind == QLatin1String("read-only"))
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
                 QStringList{QStringLiteral("tunvelo.conf")});
    QFile::setPermissions(configDir + QStringLiteral("/tunvelo"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A missing folder that a link points into is not made.
    QVERIFY(!QFileInfo::exists(configDir + QStringLiteral("/gone")));
}

namespace {

// A settings file larger than the store writes on the caller's thread: the
// value first, then lines of comment up to `size` bytes, then another section.
QByteArray largeFile(qint64 size, const QByteArray& channel) {
    QByteArray text = "[Settings]\nChannel=" + channel + "\n";
    // One comment line is 100 bytes: 2 in front, 97 times x and the line end. The loop adds whole
    // lines, so it passes `size` by less than 100 bytes, and the result is a little larger still
    // with the last section.
    const QByteArray comment = "; " + QByteArray(97, 'x') + '\n';
    while (text.size() < size)
        text += comment;
    // The section after the comments shows whether a rewrite reached the end of the file.
    return text + "[Other]\nkeep=me\n";
}

} // namespace

// Play requests that arrive while a large file is being rewritten neither
// wait nor get lost: the last of them is in the file once the store is gone
// (as at the end of the program), with the rest of the file as it was.
void TestSettingsStore::largeFileWritesLandInOrderBeforeTheEnd() {
    QTemporaryDir config;
    // Well above the size from which the store rewrites a file after the call returns, so that
    // further writes can come in while one is under way.
    const qint64 size = 4 * IniSettingsStore::largeFileSize;
    // Declared outside the block, because the file is read only after the store is destroyed.
    QString path;
    {
        // Leaving the block destroys the store, which has to finish the writes still waiting.
        // There is no flush() here, as that end is what the test is about.
        IniSettingsStore store(config.path());
        path = store.filePath(QStringLiteral("tunvelo"));
        writeAll(path, largeFile(size, "3"));
        for (int channel = 0; channel < 24; ++channel) {
            QVERIFY(store.writeString(QStringLiteral("tunvelo"), QStringLiteral("Settings"),
                                      QStringLiteral("Channel"), QString::number(channel)));
            // A different key in the midst of the Channel writes. If the store kept only the
            // newest waiting write, Volume would be lost to the later channels.
            if (channel == 10)
                QVERIFY(store.writeString(QStringLiteral("tunvelo"), QStringLiteral("Settings"),
                                          QStringLiteral("Volume"), QStringLiteral("7")));
        }
    }
    // The loop runs from 0 to 23, so the last value written is 23.
    QByteArray expected = largeFile(size, "23");
    // Volume is a new key, so it goes to the end of [Settings]. The comment lines belong to that
    // section and no blank line follows them, which puts it directly before [Other].
    expected.insert(expected.indexOf("[Other]"), "Volume=7\n");
    QCOMPARE(readAll(path), expected);
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
             QStringList{QStringLiteral("tunvelo.conf")});
}

// A large file is rewritten after writeString() returns: a write that the
// disk then refuses (here a file size limit, as a full disk) cannot be
// refused by the call, so it is logged when it fails and reported by
// flush(), and the file stays whole.
void TestSettingsStore::largeFileFailureIsReportedWhenMet() {
    QTemporaryDir config;
    IniSettingsStore store(config.path());
    const QString path = store.filePath(QStringLiteral("tunvelo"));
    // Twice the threshold: large enough to be rewritten after the call returns, and larger than
    // the limit set below, which therefore stops the write part of the way.
    const QByteArray before = largeFile(2 * IniSettingsStore::largeFileSize, "3");
    writeAll(path, before);

    signal(SIGXFSZ, SIG_IGN);
    // The soft limit is the threshold itself, half of what has to be written. It is set after the
    // file was made, since it would have stopped writeAll() too.
    const rlimit limit{IniSettingsStore::largeFileSize, RLIM_INFINITY};
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // Announced before writeString(), because the warning may come at any moment after that call
    // starts the work.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("could not store Settings/Channel in "
                                                           ".*tunvelo.conf - cannot write")));
    const bool accepted = store.writeString(QStringLiteral("tunvelo"), QStringLiteral("Settings"),
                                            QStringLiteral("Channel"), QStringLiteral("9"));
    // Waits for the rewrite while the limit still holds. Were the limit lifted first, the write
    // could still succeed and there would be no failure to report.
    const bool flushed = store.flush();
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    // Lifted before the checks, as in the test above, and so that the second write further down
    // can succeed.
    setrlimit(RLIMIT_FSIZE, &unlimited);

    QVERIFY(accepted);
    QVERIFY(!flushed);
    // The failed rewrite got part of the way, yet the old file has to be there in full, with no
    // unfinished copy beside it.
    QCOMPARE(readAll(path), before);
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
             QStringList{QStringLiteral("tunvelo.conf")});
    // The failure is reported once; the next write lands.
    QVERIFY(store.flush());
    QVERIFY(store.writeString(QStringLiteral("tunvelo"), QStringLiteral("Settings"),
                              QStringLiteral("Channel"), QStringLiteral("9")));
    // The write is again done after the call returns, so the file may be read only once flush()
    // has waited for it.
    QVERIFY(store.flush());
    // The same contents as at the start except for the value, so the failed attempt left no trace
    // in the file.
    QCOMPARE(readAll(path), largeFile(2 * IniSettingsStore::largeFileSize, "9"));
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
