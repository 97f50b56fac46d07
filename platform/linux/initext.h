// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The INI text the settings store rewrites, as bytes: pure, so the rule that
// keeps every other byte can be tested and fuzzed without a file.
namespace initext {

// Sets `key=value` in `[section]` of the INI text in `text`, so that a reader
// that lets a later line win (QSettings) sees the new value, and changes
// nothing else: the key's last line in a section of that name is replaced
// where there is one, else the line is added at the end of the last such
// section, else a new section is appended. A UTF-8 byte-order mark stays in
// front; new lines end as the file's first line does (CRLF or LF).
//
// QSettings joins lines where a quoted string runs past a line end or a
// backslash ends a line, and ends one at a lone CR; a line written into such
// a file may not read back. So may a line where a section or key is spelt
// otherwise than the one written but may read as it ("[Settings/]",
// "Ch%61nnel"), a header without its ']', a header or a key in the section
// with an escape ('\\', '%') or a byte outside printable ASCII, and a file
// with a control byte other than tab and line ends, which is no text; and
// one with a section QSettings would read in the place of `section` when
// asked for the key: one named between "section" and "section/key"
// ("[Settings/A]" for Settings/Channel).
// Such a file is left as it is, and setValue() returns false.
[[nodiscard]] bool setValue(QByteArray& text, const QString& section, const QString& key,
                            const QString& value);

// Whether QSettings reads the lines of `text` as setValue() does.
[[nodiscard]] bool readsLineByLine(QByteArrayView text);

} // namespace initext
