/*
 * Stores one setting by rewriting its INI file as a whole. writeString() makes the folder, reads
 * the present text, has withValue() change it in memory and passes the result to replaceFile(),
 * which swaps it in with a rename, so a reader sees either the old file or the new one. The
 * helpers that touch the disk report failure as a text, empty for success; writeString() logs that
 * text and returns false. Nothing is cached between calls: each one starts from the file on disk.
 */
#include "inisettingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Warnings and above are shown by default; lower levels have to be switched on.
Q_LOGGING_CATEGORY(lcSettings, "tunvelo.settings", QtWarningMsg)

namespace {

// Returns `text` with `key=value` set in `[section]`: the key's line is
// replaced where it exists, else added at the end of the section, else a new
// section is appended. Every other line stays as it was.
QByteArray withValue(const QByteArray& text, const QString& section, const QString& key,
                     const QString& value) {
    QList<QByteArray> lines = text.split('\n');
    // Text that ends in a newline splits into a last empty piece. Left in, it would add a blank
    // line at each write, since the join below appends a newline itself.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QByteArray header = '[' + section.toUtf8() + ']';
    const QByteArray keyBytes = key.toUtf8();
    const QByteArray entry = keyBytes + '=' + value.toUtf8();

    qsizetype sectionStart = -1; // line after the header
    qsizetype sectionEnd = -1;   // one past the section's last non-blank line
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.startsWith('[')) {
            // The next header ends the section, so the same key in another section is left alone.
            if (sectionStart >= 0)
                break;
            if (line == header)
                sectionStart = sectionEnd = i + 1;
            continue;
        }
        if (sectionStart < 0)
            continue;
        // Blank lines do not move the end, so a new entry goes above the gap before the next
        // section. With "[Settings]", "A=1", "" and "[Other]" the end is 2, and the entry lands
        // right after "A=1". In an empty section it lands right below the header.
        if (!line.isEmpty())
            sectionEnd = i + 1;
        const qsizetype eq = line.indexOf('=');
        // A line with no "=" or with nothing before it has no key. Spaces around the name are
        // ignored, so "Channel = 3" is matched and becomes "Channel=5" when 5 is stored.
        if (eq > 0 && line.left(eq).trimmed() == keyBytes) {
            lines[i] = entry;
            return lines.join('\n') + '\n';
        }
    }
    if (sectionStart >= 0) {
        lines.insert(sectionEnd, entry);
    } else {
        // A blank line sets the new section apart, unless the file is empty or already ends in
        // one.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QByteArray());
        lines.append(header);
        lines.append(entry);
    }
    return lines.join('\n') + '\n';
}

// Reads errno, so it must be called straight after the failed call, before another one can change
// it.
QString systemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// Writes `bytes` to a new file beside `path`, flushes it to the disk and
// renames it over `path`. Every short write is finished or reported, so a
// full disk never leaves a truncated file in place. Returns the reason of a
// failure, empty on success.
QString replaceFile(const QString& path, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(path);
    // mkstemp() writes the name it chose over the six X's, so this needs a buffer of its own. The
    // file lies in the same folder because rename() cannot cross file systems.
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return systemError("cannot create a file in the folder");

    struct stat old {};
    // mkstemp() makes the file readable by its owner only, so the old file's permission bits are
    // carried over. The mask drops the file type bits; a new file gets 0644.
    const mode_t mode = ::stat(target.constData(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    ::fchmod(fd, mode);

    QString reason;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // write() may take only part of the data, in which case the loop goes on from there. An
    // interrupted call (EINTR) is simply repeated.
    while (left > 0 && reason.isEmpty()) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written > 0) {
            data += written;
            left -= written;
        } else if (written < 0 && errno != EINTR) {
            reason = systemError("cannot write");
        }
    }
    // Flushed before the rename, so that after a crash the final name does not stand for data that
    // never reached the disk.
    if (reason.isEmpty() && ::fsync(fd) != 0)
        reason = systemError("cannot flush");
    // Closed in every case, but an earlier reason is kept, being the first cause.
    if (::close(fd) != 0 && reason.isEmpty())
        reason = systemError("cannot close");
    if (reason.isEmpty() && ::rename(temporary.constData(), target.constData()) != 0)
        reason = systemError("cannot replace the file");
    // Up to here the old file has not been touched; only the temporary one has to go.
    if (!reason.isEmpty()) {
        ::unlink(temporary.constData());
        return reason;
    }

    // Make the rename itself durable.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // The new file is already in place, so a failure to open or flush the folder is not reported.
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace

IniSettingsStore::IniSettingsStore(QString configDir)
    : m_configDir(std::move(configDir)) {
    // An empty folder name selects the user's configuration folder, $XDG_CONFIG_HOME or ~/.config
    // on Linux.
    if (m_configDir.isEmpty())
        m_configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString IniSettingsStore::filePath(const QString& application) const {
    // The application name serves twice: "tunvelo" gives tunvelo/tunvelo.conf under the
    // configuration folder.
    return m_configDir + QLatin1Char('/') + application + QLatin1Char('/') + application +
           QStringLiteral(".conf");
}

bool IniSettingsStore::writeString(const QString& application, const QString& section,
                                   const QString& key, const QString& value) {
    const QString path = filePath(application);
    // Returns false so that each check below can log and leave in one statement.
    const auto fail = [&](const QString& reason) {
        qCWarning(lcSettings).noquote() << "could not store" << section + QLatin1Char('/') + key
                                        << "in" << path << "-" << reason;
        return false;
    };

    // mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(
            QStringLiteral("cannot create the folder %1").arg(QFileInfo(path).absolutePath()));

    // Stays empty when there is no file yet; withValue() then yields just the header and the
    // entry.
    QByteArray current;
    QFile existing(path);
    if (existing.exists()) {
        const QFileInfo info(path);
        // Checked before anything is written, since the rename would put a plain file in place of
        // a socket or device. A folder gets a message of its own.
        if (info.isDir())
            return fail(QStringLiteral("a folder stands where the file should be"));
        if (!info.isFile())
            return fail(QStringLiteral("it is not a regular file"));
        if (!existing.open(QIODevice::ReadOnly))
            return fail(existing.errorString());
        current = existing.readAll();
        existing.close();
    }

    if (const QString reason = replaceFile(path, withValue(current, section, key, value));
        !reason.isEmpty())
        return fail(reason);
    return true;
}
