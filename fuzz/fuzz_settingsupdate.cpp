// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The settings file updater on any file: every byte outside the one line it
// writes is kept, it adds at most the line and its section's header, and
// the file it leaves reads back (through QSettings, as any reader would)
// to the value written. A file QSettings may read otherwise (lines joined,
// a name spelt otherwise) is refused, and left as it was.

#include "fuzz/fuzzcheck.h"
#include "platform/linux/initext.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>

namespace {

qsizetype nonBlankLines(QByteArrayView text) {
    qsizetype lines = 0;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        if (!text.sliced(at, end - at).trimmed().isEmpty())
            ++lines;
        at = end + 1;
    }
    return lines;
}

// The line of `text` around [from, to), without its line end.
QByteArrayView lineAround(QByteArrayView text, qsizetype from, qsizetype to) {
    const qsizetype begin = from > 0 ? text.first(from).lastIndexOf('\n') + 1 : 0;
    qsizetype end = text.indexOf('\n', to);
    if (end < 0)
        end = text.size();
    return text.sliced(begin, end - begin);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const QString value = QString::number(data[0] % 24 + 1);
    const QByteArray before(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QByteArray after = before;
    if (!initext::setValue(after, QStringLiteral("Settings"), QStringLiteral("Channel"), value)) {
        fuzzCheck(after == before, "a refused file is left as it was");
        return 0;
    }

    // What changed is one stretch: bytes before and after it are the same.
    const qsizetype common = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < common && before[prefix] == after[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < common - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const QByteArrayView removed =
        QByteArrayView(before).sliced(prefix, before.size() - prefix - suffix);
    fuzzCheck(!removed.contains('\n'), "no line but the key's is lost");
    if (!removed.isEmpty()) {
        const QByteArrayView line = lineAround(before, prefix, before.size() - suffix).trimmed();
        fuzzCheck(line.startsWith("Channel") && line.contains('='), "only the key's line changes");
    }
    const qsizetype added = nonBlankLines(after) - nonBlankLines(before);
    fuzzCheck(added >= 0 && added <= 2, "at most the key's line and its section's header added");

    static QTemporaryDir dir;
    static int serial = 0;
    const QString path = dir.path() + QStringLiteral("/%1.conf").arg(++serial);
    {
        QFile file(path);
        fuzzCheck(file.open(QIODevice::WriteOnly) && file.write(after) == after.size(), "written");
    }
    const QString read =
        QSettings(path, QSettings::IniFormat).value(QStringLiteral("Settings/Channel")).toString();
    QFile::remove(path);
    fuzzCheck(read == value, "reads back to the value written");
    return 0;
}
