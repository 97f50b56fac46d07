// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

class QFile;

// What the cache may do in its folder, and the file work that keeps to it.
//
// The cache removes files, so it must never remove one it did not write. It
// proves a file its own twice over: the folder carries the cache's marker
// (it created the folder, or adopted one an earlier version left holding
// nothing but the cache's own files), and the file's name is one the cache
// gives ("<key>.mp3", "<key>.json", "<key>.start", "<key>.<pid>.<n>.part", the key 40 hex
// digits). The marker is a CACHEDIR.TAG that names the program: one another
// program wrote marks that program's folder, however much its files look
// like the cache's. A folder without the cache's marker that holds anything
// else, is marked by another program, belongs to someone else or is a link
// is not the cache's: songs then play from the network and nothing in it is
// read, written or removed. Removal never follows a link: only a regular
// file of the user's own, in the folder itself, goes.
namespace cachefolder {

enum class FileKind {
    Song,    // <key>.mp3
    Record,  // <key>.json
    Start,   // <key>.start: a song's first bytes, with what its server said of it
    Part,    // <key>.<pid>.<n>.part: a song or record being written
    Marker,  // the folder's marker
    Foreign, // anything else: never touched
};

struct FileName {
    FileKind kind = FileKind::Foreign;
    QString key; // the 40 hex digits, for the cache's own kinds
};

// What a file's name says it is. Pure.
[[nodiscard]] FileName classify(QStringView name);

// The marker's name and content ("CACHEDIR.TAG": the signature backup tools
// know, so they skip the folder, then a comment line naming the program).
[[nodiscard]] QString markerName();
[[nodiscard]] QByteArray markerContent();

enum class MarkerKind {
    Ours,    // the signature, and the line naming the program after it
    Bare,    // the signature and nothing else: names no program
    Another, // another program's tag, or no tag at all
};
// Whose marker `content` (a CACHEDIR.TAG's bytes) is. Pure.
[[nodiscard]] MarkerKind markerKind(QByteArrayView content);

enum class Ownership {
    Ours,    // marked, or adopted just now
    Absent,  // no folder yet: the cache creates it when it writes
    NotOurs, // the cache stays out
};

struct Claim {
    Ownership ownership = Ownership::NotOurs;
    QString why; // for the log, when NotOurs
};

// Whether `dir` is the cache's: it carries the cache's marker. A real folder
// of the user's (not a link) that holds only the cache's own files and no
// marker at all (an earlier version's cache, or empty) is adopted by writing
// the marker; any other tag, a bare one included, is another program's. Reads the folder when it is
// not marked: off the GUI thread's hot path.
[[nodiscard]] Claim claim(const QString& dir);

// Creates `dir` (mode 0700, its parents as needed) with the marker. False,
// with the reason in `why`, when it cannot.
bool create(const QString& dir, QString* why);

// Facts of a file in the folder, read without following a link.
struct FileFacts {
    bool regular = false; // a regular file, not a link or anything else
    bool ownedByUser = false;
    qint64 size = 0;
    qint64 modifiedMs = -1; // as QFileInfo::lastModified() gives it
};
[[nodiscard]] std::optional<FileFacts> facts(const QString& path);

// Removes `name` from `dir` only when its name is one the cache gives and it
// is a regular file of the user's. Returns whether it went.
bool removeOwn(const QString& dir, const QString& name);

// Opens a new part file at `path` for writing: created here (never an
// existing file or a link), and locked for as long as it stays open, so a
// start-up cleanup in another process leaves it alone.
bool openPart(QFile& file, const QString& path);
// A part file no running program holds: left by a program that ended.
[[nodiscard]] bool isAbandonedPart(const QString& path);

// At most `limit` bytes of a regular file at `path`, without following a
// link or waiting on a FIFO; nothing when it is not such a file.
[[nodiscard]] std::optional<QByteArray> readSmallFile(const QString& path, qint64 limit);

} // namespace cachefolder
