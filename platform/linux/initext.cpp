// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/initext.h"

#include <QByteArrayView>

#include <algorithm>
#include <string_view>

namespace initext {
namespace {

constexpr QByteArrayView utf8Bom("\xEF\xBB\xBF");

// The section a header line names as QSettings reads it: up to the first
// ']' (or the line's end), trimmed.
QByteArrayView sectionName(QByteArrayView line) {
    const qsizetype close = line.indexOf(']');
    return line.sliced(1, (close < 0 ? line.size() : close) - 1).trimmed();
}

// A section or key name with what QSettings reads past taken out: %XX
// decoded, every '/' and '\\' dropped (they split and join groups). Only to
// tell a name QSettings may read as another apart from that other.
QByteArray looseName(QByteArrayView name) {
    QByteArray loose = QByteArray::fromPercentEncoding(name.toByteArray());
    loose.replace('/', QByteArrayView());
    loose.replace('\\', QByteArrayView());
    return loose.trimmed();
}

// A header (or a key) of printable ASCII without escapes ('\\', '%').
bool plainHeader(QByteArrayView line) {
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return c >= 0x20 && c <= 0x7e && c != '\\' && c != '%'; });
}

// `raw` is spelt otherwise than `name` but may read as it.
bool spelledOtherwise(QByteArrayView raw, QByteArrayView name) {
    return raw != name && looseName(raw) == name;
}

// QSettings reads a value lazily: for "section/key" it parses only the
// section whose name is the greatest at or before that path. A section named
// in between ("[Settings/A]", "[Settings/Ch]" for Settings/Channel) is parsed
// in its place, and the key written into [section] is not found.
bool hidesTheKey(QByteArrayView name, QByteArrayView section, QByteArrayView key) {
    const QByteArray path = section.toByteArray() + '/' + key.toByteArray();
    const std::string_view other(name.data(), size_t(name.size()));
    return other > std::string_view(section.data(), size_t(section.size())) &&
           other <= std::string_view(path.data(), size_t(path.size()));
}

} // namespace

bool readsLineByLine(QByteArrayView text) {
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Not text: QSettings reads control bytes otherwise than as the
        // blanks trimmed here (a vertical tab before a header hides it).
        if ((c >= 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
            return false;
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == '\\') {
            // A continued line; at the end, the line end written next would continue it.
            if (i + 1 == text.size() || text[i + 1] == '\n' || text[i + 1] == '\r')
                return false;
            ++i;
        } else if (c == '\n' || c == '\r') {
            if (inQuotes)
                return false; // a quoted string across a line end
            if (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
                return false; // a line end of its own for QSettings, none here
        } else if (c == ';' && !inQuotes) {
            // A comment to the line's end: its quotes and backslashes count for nothing.
            while (i + 1 < text.size() && text[i + 1] != '\n' && text[i + 1] != '\r')
                ++i;
        }
    }
    return !inQuotes;
}

bool setValue(QByteArray& text, const QString& section, const QString& key, const QString& value) {
    if (!readsLineByLine(text))
        return false;
    const qsizetype begin = text.startsWith(utf8Bom) ? utf8Bom.size() : 0;
    const qsizetype firstBreak = text.indexOf('\n', begin);
    const QByteArray eol = firstBreak > begin && text.at(firstBreak - 1) == '\r'
                               ? QByteArrayLiteral("\r\n")
                               : QByteArrayLiteral("\n");
    const QByteArray sectionBytes = section.toUtf8();
    const QByteArray header = '[' + sectionBytes + ']';
    const QByteArray keyBytes = key.toUtf8();
    const QByteArray entry = keyBytes + '=' + value.toUtf8();

    bool inSection = false;
    qsizetype keyStart = -1; // the key's last line, without its line end
    qsizetype keyEnd = -1;
    qsizetype sectionEnd = -1; // after the last such section's last non-blank line
    bool sectionEndsWithBreak = true;
    for (qsizetype lineStart = begin; lineStart < text.size();) {
        qsizetype lineEnd = text.indexOf('\n', lineStart);
        const bool hasBreak = lineEnd >= 0;
        if (!hasBreak)
            lineEnd = text.size();
        const qsizetype next = hasBreak ? lineEnd + 1 : lineEnd;
        qsizetype contentEnd = lineEnd;
        if (hasBreak && contentEnd > lineStart && text.at(contentEnd - 1) == '\r')
            --contentEnd;
        const QByteArrayView line =
            QByteArrayView(text).sliced(lineStart, contentEnd - lineStart).trimmed();
        if (line.startsWith('[')) {
            // A header without its ']' is a format error QSettings reads on
            // from; escapes and bytes outside printable ASCII it decodes into
            // names of its own.
            if (!line.contains(']') || !plainHeader(line) ||
                spelledOtherwise(sectionName(line), sectionBytes) ||
                hidesTheKey(sectionName(line), sectionBytes, keyBytes))
                return false;
            inSection = sectionName(line) == QByteArrayView(sectionBytes);
            if (inSection) {
                sectionEnd = next;
                sectionEndsWithBreak = hasBreak;
            }
        } else if (inSection && !line.isEmpty()) {
            sectionEnd = next;
            sectionEndsWithBreak = hasBreak;
            const qsizetype eq = line.indexOf('=');
            // Keys in the section are held to the rule headers are.
            if (eq > 0 && (!plainHeader(line.first(eq)) ||
                           spelledOtherwise(line.first(eq).trimmed(), keyBytes)))
                return false;
            if (eq > 0 && line.first(eq).trimmed() == QByteArrayView(keyBytes)) {
                keyStart = lineStart;
                keyEnd = contentEnd;
            }
        }
        lineStart = next;
    }

    if (keyStart >= 0) {
        text.replace(keyStart, keyEnd - keyStart, entry);
    } else if (sectionEnd >= 0) {
        text.insert(sectionEnd, sectionEndsWithBreak ? entry + eol : eol + entry + eol);
    } else {
        QByteArray tail;
        if (text.size() > begin) {
            if (!text.endsWith('\n'))
                tail += eol;
            // A blank line between the last section and the new one.
            const qsizetype lastBreak = text.lastIndexOf('\n', text.size() - 2);
            const qsizetype lastLine = std::max(lastBreak + 1, begin);
            if (!QByteArrayView(text).sliced(lastLine).trimmed().isEmpty())
                tail += eol;
        }
        text += tail + header + eol + entry + eol;
    }
    return true;
}

} // namespace initext
