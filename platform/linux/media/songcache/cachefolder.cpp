// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/media/songcache/cachefolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cachefolder {
namespace {

// Decides whether a folder is the cache's and does the file work that depends on the answer. Names
// go through classify and a marker's bytes through markerKind. claim combines both with ownership
// checks, and writes the marker when it adopts an unmarked folder, while create makes a new folder
// already marked. removeOwn judges the name and the file but not the folder, so a caller needs an
// Ours claim first. Part files are guarded by a lock: openPart takes it and isAbandonedPart probes
// for it.
constexpr qsizetype kKeyLength = 40; // a SHA-1 in hex

// A CACHEDIR.TAG starts with this line; what follows is free.
constexpr QByteArrayView kSignature = "Signature: 8a477f597d28d172789f06886806bc55";
// The line after it that names the program: every marker the cache wrote
// has it, and only a marker with it is the cache's.
constexpr QByteArrayView kOwnLine = "# This folder holds the songs Tunvelo keeps once heard.";

// Uppercase hex digits fail, so a name with an uppercase key is Foreign and is left alone.
bool isKey(QStringView s) {
    if (s.size() != kKeyLength)
        return false;
    for (QChar c : s)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

// Checks the form and never converts the value, so overflow cannot arise; an empty piece, as in
// "<key>..1.part", fails.
bool isNumber(QStringView s) {
    if (s.isEmpty() || s.size() > 19)
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QString joined(const QString& dir, const QString& name) {
    return dir + QLatin1Char('/') + name;
}

// Reads errno, so call it before anything else that may set errno.
QString lastError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Writes the marker; never over an existing file or through a link.
bool writeMarker(const QString& dir, QString* why) {
    const QByteArray path = QFile::encodeName(joined(dir, markerName()));
    // O_EXCL makes the open fail when the name exists, which also means that the unlink after a
    // failed write removes a file made here.
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (why)
            *why = QStringLiteral("cannot mark the folder: ") + lastError();
        return false;
    }
    const QByteArray content = markerContent();
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    // A partial marker would later read as another program's tag and shut the cache out of its own
    // folder, so it is removed. The message has no system reason: a short write sets no errno, and
    // close or unlink may have changed it.
    if (!written) {
        ::unlink(path.constData());
        if (why)
            *why = QStringLiteral("cannot mark the folder");
    }
    return written;
}

} // namespace

FileName classify(QStringView name) {
    if (name == markerName())
        return {FileKind::Marker, {}};
    // The whole name must split into two or four pieces: "<key>.12.3.part" is a Part, while
    // "<key>.part" and "<key>.mp3.bak" are Foreign.
    const QList<QStringView> parts = name.split(u'.');
    if (parts.size() == 2 && isKey(parts[0])) {
        if (parts[1] == u"mp3")
            return {FileKind::Song, parts[0].toString()};
        if (parts[1] == u"json")
            return {FileKind::Record, parts[0].toString()};
        if (parts[1] == u"start")
            return {FileKind::Start, parts[0].toString()};
    }
    if (parts.size() == 4 && isKey(parts[0]) && isNumber(parts[1]) && isNumber(parts[2]) &&
        parts[3] == u"part")
        return {FileKind::Part, parts[0].toString()};
    return {FileKind::Foreign, {}};
}

QString markerName() {
    return QStringLiteral("CACHEDIR.TAG");
}

QByteArray markerContent() {
    return kSignature.toByteArray() + '\n' + kOwnLine.toByteArray() +
           QByteArrayLiteral("\n# Tunvelo removes only the files it wrote here.\n");
}

MarkerKind markerKind(QByteArrayView content) {
    if (!content.startsWith(kSignature))
        return MarkerKind::Another;
    const QByteArrayView rest = content.sliced(kSignature.size());
    // Returning here for an empty rest is also what makes the front() calls below valid.
    if (rest.trimmed().isEmpty())
        return MarkerKind::Bare;
    // The signature's own line must end where the signature does.
    if (rest.front() != '\n' && rest.front() != '\r')
        return MarkerKind::Another;
    // The rest begins with a line break, so the first piece is empty and the program's line may be
    // any later one. Trimming accepts CRLF endings too.
    for (const QByteArray& line : rest.toByteArray().split('\n'))
        if (line.trimmed() == kOwnLine)
            return MarkerKind::Ours;
    return MarkerKind::Another;
}

Claim claim(const QString& dir) {
    const QByteArray path = QFile::encodeName(dir);
    struct stat link {};
    // lstat looks at the path itself and stat below at what it leads to: the first tells a missing
    // folder from a dangling link and keeps the link's mode for the check further down.
    if (::lstat(path.constData(), &link) != 0)
        return errno == ENOENT ? Claim{Ownership::Absent, {}}
                               : Claim{Ownership::NotOurs, lastError()};
    struct stat folder {};
    if (::stat(path.constData(), &folder) != 0)
        return {Ownership::NotOurs, QStringLiteral("a link to nothing")};
    if (!S_ISDIR(folder.st_mode))
        return {Ownership::NotOurs, QStringLiteral("not a folder")};
    if (folder.st_uid != ::getuid())
        return {Ownership::NotOurs, QStringLiteral("the folder belongs to another user")};
    // The program's line must lie within the first 4096 bytes to count. An empty tag still gives a
    // value, which markerKind calls Another, so it is refused and not taken for an unmarked
    // folder.
    const std::optional<QByteArray> marker = readSmallFile(joined(dir, markerName()), 4096);
    const MarkerKind kind = marker ? markerKind(*marker) : MarkerKind::Another;
    // Tested before the link check, so a link to a folder that already carries the cache's marker
    // is accepted; an unmarked folder is never adopted through a link.
    if (kind == MarkerKind::Ours)
        return {Ownership::Ours, {}};
    if (S_ISLNK(link.st_mode))
        return {Ownership::NotOurs, QStringLiteral("a link to a folder the cache did not mark")};
    // A tag that does not name this program (a bare one names none) was
    // written by someone else: the files beside it may be the user's.
    if (marker)
        return {Ownership::NotOurs, QStringLiteral("marked by another program")};
    // An earlier version's cache carries no marker: adopted only when every
    // file in it is one the cache writes.
    const QStringList names = QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const FileName file = classify(name);
        const std::optional<FileFacts> f = facts(joined(dir, name));
        // A Marker can turn up here when readSmallFile could not read it, for example because it
        // is a link. It then refuses the folder, as do subfolders and files of other users. An
        // empty folder passes the loop and is adopted.
        if (file.kind == FileKind::Foreign || file.kind == FileKind::Marker || !f || !f->regular ||
            !f->ownedByUser)
            return {Ownership::NotOurs,
                    QStringLiteral("holds files the cache did not write: ") + name};
    }
    QString why;
    if (!writeMarker(dir, &why))
        return {Ownership::NotOurs, why};
    return {Ownership::Ours, {}};
}

bool create(const QString& dir, QString* why) {
    const QString parent = QDir::cleanPath(dir + QStringLiteral("/.."));
    if (!QDir().mkpath(parent)) {
        if (why)
            *why = QStringLiteral("cannot create ") + parent;
        return false;
    }
    // Plain mkdir fails when the folder already exists, so an existing folder is never marked from
    // here; adopting one is left to claim.
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0) {
        if (why)
            *why = QStringLiteral("cannot create the folder: ") + lastError();
        return false;
    }
    return writeMarker(dir, why);
}

std::optional<FileFacts> facts(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    FileFacts f;
    f.regular = S_ISREG(st.st_mode);
    f.ownedByUser = st.st_uid == ::getuid();
    f.size = qint64(st.st_size);
    // Whole milliseconds: 2 s and 345678901 ns give 2345.
    f.modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return f;
}

bool removeOwn(const QString& dir, const QString& name) {
    const FileKind kind = classify(name).kind;
    if (kind == FileKind::Foreign || kind == FileKind::Marker)
        return false;
    const QString path = joined(dir, name);
    // The name alone is not enough: a link or folder called "<key>.mp3" stays, since facts reports
    // the link itself and not its target.
    const std::optional<FileFacts> f = facts(path);
    if (!f || !f->regular || !f->ownedByUser)
        return false;
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

bool openPart(QFile& file, const QString& path) {
    file.setFileName(path);
    // NewOnly: O_CREAT | O_EXCL, which also refuses a link at the path.
    if (!file.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered))
        return false;
    // The lock does not wait. It can fail when another process probes the new file with
    // isAbandonedPart between its creation and this call; the file, made just above, is then
    // removed and the caller gets false.
    if (::flock(file.handle(), LOCK_EX | LOCK_NB) != 0) {
        file.close();
        QFile::remove(path);
        return false;
    }
    return true;
}

// flock locks belong to the open file, not the process, so a part that this same process holds
// open through openPart is also seen as locked. A file that cannot be opened counts as not
// abandoned.
bool isAbandonedPart(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // A lock taken here is one nobody holds: its writer is gone. Closing the
    // descriptor lets it go again.
    const bool abandoned =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return abandoned;
}

std::optional<QByteArray> readSmallFile(const QString& path, qint64 limit) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // The size is taken once: bytes appended later are not read, and the final truncate drops the
    // uninitialized tail if the file shrank.
    QByteArray bytes(qsizetype(std::min<qint64>(limit, qint64(st.st_size))), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        // A signal can interrupt the read before it gets any data; that is retried, while end of
        // file or another error ends the loop.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    bytes.truncate(got);
    return bytes;
}

} // namespace cachefolder
