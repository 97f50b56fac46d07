// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/inisettingsstore.h"

#include "platform/linux/initext.h"
#include "platform/linux/xdgbasedir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSettings, "tunvelo.settings", QtWarningMsg)

namespace {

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
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return systemError("cannot create a file in the folder");

    struct stat old {};
    const mode_t mode = ::stat(target.constData(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    ::fchmod(fd, mode);

    QString reason;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0 && reason.isEmpty()) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written > 0) {
            data += written;
            left -= written;
        } else if (written < 0 && errno != EINTR) {
            reason = systemError("cannot write");
        }
    }
    if (reason.isEmpty() && ::fsync(fd) != 0)
        reason = systemError("cannot flush");
    if (::close(fd) != 0 && reason.isEmpty())
        reason = systemError("cannot close");
    if (reason.isEmpty() && ::rename(temporary.constData(), target.constData()) != 0)
        reason = systemError("cannot replace the file");
    if (!reason.isEmpty()) {
        ::unlink(temporary.constData());
        return reason;
    }

    // Make the rename itself durable.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

// The file that holds the settings at `path`, symbolic links followed, and
// the reason a write there is bound to fail, where that can be told before
// writing.
struct Target {
    QString file;
    bool exists = false;
    qint64 size = 0;
    QString refusal;
};

Target examine(const QString& path) {
    const auto refuse = [](const QString& reason) {
        return Target{{}, false, 0, reason};
    };
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return refuse(QStringLiteral("cannot create the folder %1").arg(folder));

    // The new file is written beside the file a link names, never in place of
    // the link. A relative link is read from the link's own folder.
    constexpr int maxLinks = 40; // as the kernel allows in one path
    QByteArray current = QFile::encodeName(path);
    for (int links = 0; links <= maxLinks; ++links) {
        struct stat info {};
        if (::lstat(current.constData(), &info) != 0) {
            if (errno != ENOENT)
                return refuse(systemError("cannot look at the file"));
            // A file still to be made, perhaps named by a dangling link: its
            // folder must be there already; a link into a missing folder is
            // not ours to build.
            const QString file = QFile::decodeName(current);
            const QString dir = QFileInfo(file).absolutePath();
            if (!QFileInfo(dir).isDir())
                return refuse(QStringLiteral("the folder %1 does not exist").arg(dir));
            if (::access(QFile::encodeName(dir).constData(), W_OK) != 0)
                return refuse(systemError("cannot write in the folder %1").arg(dir));
            return {file, false, 0, {}};
        }
        if (S_ISLNK(info.st_mode)) {
            QByteArray target(PATH_MAX, '\0');
            const ssize_t length =
                ::readlink(current.constData(), target.data(), static_cast<size_t>(target.size()));
            if (length < 0)
                return refuse(systemError("cannot read the link"));
            target.truncate(length);
            if (!target.startsWith('/'))
                target.prepend(current.left(current.lastIndexOf('/') + 1));
            current = target;
            continue;
        }
        if (S_ISDIR(info.st_mode))
            return refuse(QStringLiteral("a folder stands where the file should be"));
        if (!S_ISREG(info.st_mode))
            return refuse(QStringLiteral("it is not a regular file"));
        const QString file = QFile::decodeName(current);
        const QString dir = QFileInfo(file).absolutePath();
        if (::access(QFile::encodeName(dir).constData(), W_OK) != 0)
            return refuse(systemError("cannot write in the folder %1").arg(dir));
        return {file, true, info.st_size, {}};
    }
    return refuse(QStringLiteral("too many symbolic links in a row"));
}

void warnNotStored(const QString& path, const QString& section, const QString& key,
                   const QString& reason) {
    qCWarning(lcSettings).noquote()
        << "could not store" << section + QLatin1Char('/') + key << "in" << path << "-" << reason;
}

} // namespace

IniSettingsStore::IniSettingsStore(QString configDir)
    : m_configDir(std::move(configDir)) {
    if (m_configDir.isEmpty())
        m_configDir = xdgBaseDirectory("XDG_CONFIG_HOME", QStringLiteral("/.config"));
}

IniSettingsStore::~IniSettingsStore() {
    flush();
}

QString IniSettingsStore::filePath(const QString& application) const {
    return m_configDir + QLatin1Char('/') + application + QLatin1Char('/') + application +
           QStringLiteral(".conf");
}

QString IniSettingsStore::writeFile(const QString& path, const QList<Request>& requests) {
    const Target target = examine(path);
    if (!target.refusal.isEmpty())
        return target.refusal;
    QByteArray text;
    if (target.exists) {
        QFile existing(target.file);
        if (!existing.open(QIODevice::ReadOnly))
            return existing.errorString();
        text = existing.readAll();
        if (existing.error() != QFileDevice::NoError)
            return existing.errorString();
    }
    for (const Request& request : requests)
        if (!initext::setValue(text, request.section, request.key, request.value))
            return QStringLiteral("a quote or backslash in the file joins its lines: "
                                  "left as it is");
    return replaceFile(target.file, text);
}

bool IniSettingsStore::writeString(const QString& application, const QString& section,
                                   const QString& key, const QString& value) {
    const QString path = filePath(application);
    const Target target = examine(path);
    if (!target.refusal.isEmpty()) {
        warnNotStored(path, section, key, target.refusal);
        return false;
    }

    const std::lock_guard lock(m_mutex);
    if (!m_writing && target.size <= largeFileSize) {
        const QString reason = writeFile(path, {Request{path, section, key, value}});
        if (!reason.isEmpty()) {
            warnNotStored(path, section, key, reason);
            return false;
        }
        return true;
    }

    // Behind the writes already waiting; a waiting request for the same key
    // takes the new value where it stands.
    const auto same = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const Request& r) {
        return r.path == path && r.section == section && r.key == key;
    });
    if (same != m_waiting.end())
        same->value = value;
    else
        m_waiting.append(Request{path, section, key, value});
    if (!m_writing) {
        if (m_writer.joinable())
            m_writer.join(); // it has finished: it cleared m_writing under the lock
        m_writing = true;
        m_writer = std::thread(&IniSettingsStore::writeInBackground, this);
    }
    return true;
}

void IniSettingsStore::writeInBackground() {
    std::unique_lock lock(m_mutex);
    while (!m_waiting.isEmpty()) {
        const QList<Request> batch = std::exchange(m_waiting, {});
        lock.unlock();
        // One rewrite per file for all of the batch, in the order asked.
        bool failed = false;
        QStringList paths;
        for (const Request& request : batch) {
            if (!paths.contains(request.path))
                paths.append(request.path);
        }
        for (const QString& path : paths) {
            QList<Request> requests;
            std::copy_if(batch.begin(), batch.end(), std::back_inserter(requests),
                         [&](const Request& r) { return r.path == path; });
            if (const QString reason = writeFile(path, requests); !reason.isEmpty()) {
                failed = true;
                for (const Request& request : requests)
                    warnNotStored(path, request.section, request.key, reason);
            }
        }
        lock.lock();
        m_failed = m_failed || failed;
    }
    m_writing = false;
    m_idle.notify_all();
}

bool IniSettingsStore::flush() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_writing; });
    if (m_writer.joinable())
        m_writer.join();
    return !std::exchange(m_failed, false);
}
