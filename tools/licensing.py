#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Keeps every file's copyright and licence stated, from one table (RULES).

    tools/licensing.py           put the two-line header at the top of every
                                 source file that can carry a comment and
                                 lacks it; rewrite .reuse/dep5 (files that
                                 cannot carry one) and debian/copyright
    tools/licensing.py --check   change nothing; exit 1 if a file lacks its
                                 header or either generated file is stale

Run it after merging others' work: files they added with the header are left
as they are, files without one get it, and a file the table cannot place
(a new kind of binary file, say) is named so that a rule can be added.
`reuse lint` then checks the result (ctest: reuse_lint)."""

import fnmatch
import os
import sys

# The check runs in the source tree, during a package build too: it writes
# nothing there, not even Python's byte code.
sys.dont_write_bytecode = True
from sourcetree import source_files  # noqa: E402

YEAR_HOLDER = "2026 The Tunvelo developers"
CONTACT = "The Tunvelo developers <tunvelo@tunvelo.example>"
SOURCE = "https://www.tunvelo.example/"
GPL = "GPL-3.0-or-later"
ART = "CC-BY-SA-4.0"
CC0 = "CC0-1.0"

# The tags are spelt in two halves so that `reuse` does not read this
# script's own text as a licence statement.
TAG_COPYRIGHT = "SPDX-" + "FileCopyrightText"
TAG_LICENSE = "SPDX-" + "License-Identifier"

# (patterns, licence, has_header): the last rule whose pattern matches a path
# decides, as in a Debian copyright file; `*` also matches `/`.
# has_header False: the file cannot carry a comment (pictures, JSON) or a
# tool rewrites it without one (lupdate, dpkg), so .reuse/dep5 states it.
RULES = [
    (["*"], GPL, True),
    (["*.json"], GPL, False),
    (["translations/*.ts"], GPL, False),
    (["debian/changelog", "debian/copyright", "debian/source/format"], GPL, False),
    # The fuzzers' seed inputs are raw bytes.
    (["fuzz/corpus/*"], GPL, False),
    # Artwork: the pictures, their SVG sources and the icon.
    (["assets/*.svg"], ART, True),
    (["assets/*.gif", "assets/*.jpg", "assets/*.png", "assets/*.ico"], ART, False),
    # Screenshots show the artwork.
    (["docs/*.png"], ART, False),
    (["packaging/tunvelo.metainfo.xml.in"], CC0, True),
]

# Files never stated: the licence texts and reuse's own data.
SKIP = ["LICENSES/*", ".reuse/*"]

HASH_NAMES = {"CMakeLists.txt", ".clang-format", ".editorconfig", ".gitignore", "rules",
              "control", "options", "run"}
HASH_SUFFIXES = (".py", ".sh", ".cmake", ".txt", ".desktop.in", ".supp", ".lintian-overrides",
                 ".toml", ".yml", ".yaml", ".conf")
XML_SUFFIXES = (".svg", ".xml", ".xml.in", ".ts", ".conf.in", ".md", ".html")
ROFF_SUFFIXES = (".1", ".5", ".7", ".8", ".1.in")


def rule_for(path):
    """(licence, has_header) for a path relative to the root."""
    decided = None
    for patterns, licence, has_header in RULES:
        if any(fnmatch.fnmatchcase(path, p) for p in patterns):
            decided = (licence, has_header)
    return decided


def comment_style(path, text):
    """How a line comment is written in this file, or None if it cannot be."""
    name = os.path.basename(path)
    if name.endswith((".cpp", ".h")):
        return ("// ", "")
    if name.endswith(XML_SUFFIXES) or text.startswith("<?xml"):
        return ("<!-- ", " -->")
    if name.endswith(ROFF_SUFFIXES):
        return ('.\\" ', "")
    if name in HASH_NAMES or name.endswith(HASH_SUFFIXES) or text.startswith("#!"):
        return ("# ", "")
    return None


def header(style, licence):
    start, end = style
    return (f"{start}{TAG_COPYRIGHT}: {YEAR_HOLDER}{end}\n"
            f"{start}{TAG_LICENSE}: {licence}{end}\n")


def has_header(text):
    head = "\n".join(text.split("\n")[:6])
    return TAG_COPYRIGHT in head and TAG_LICENSE in head


def with_header(path, text, licence):
    """The text with the header as its first lines: after a shebang or an XML
    declaration, which must stay first; a blank line after it, except in roff
    (where a blank line is output)."""
    style = comment_style(path, text)
    lines = text.splitlines(keepends=True)
    keep = 1 if lines and (lines[0].startswith("#!") or lines[0].startswith("<?xml")) else 0
    block = header(style, licence)
    rest = lines[keep:]
    if style[0] != '.\\" ' and rest and rest[0].strip():
        block += "\n"
    return "".join(lines[:keep]) + block + "".join(rest)


def tracked_files(root):
    """The files of the source tree (tools/sourcetree.py: no build folders),
    less links and the files never stated."""
    return [p for p in source_files(root) if os.path.isfile(os.path.join(root, p)) and
            not os.path.islink(os.path.join(root, p)) and
            not any(fnmatch.fnmatchcase(p, s) for s in SKIP)]


def read_text(path):
    with open(path, "rb") as f:
        data = f.read()
    if b"\0" in data:
        return None
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return None


def stanza(patterns, licence):
    files = "\n       ".join(patterns)
    return f"Files: {files}\nCopyright: {YEAR_HOLDER}\nLicense: {licence}\n"


def dep5_text():
    """.reuse/dep5: the files that carry no header."""
    parts = [f"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
             f"Upstream-Name: tunvelo\nUpstream-Contact: {CONTACT}\nSource: {SOURCE}\n"]
    parts += [stanza(patterns, licence) for patterns, licence, has in RULES if not has]
    return "\n".join(parts)


def licence_paragraph(root, licence):
    if licence == GPL:
        body = ("This program is free software: you can redistribute it and/or modify\n"
                "it under the terms of the GNU General Public License as published by\n"
                "the Free Software Foundation, either version 3 of the License, or\n"
                "(at your option) any later version.\n\n"
                "This program is distributed in the hope that it will be useful,\n"
                "but WITHOUT ANY WARRANTY; without even the implied warranty of\n"
                "MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the\n"
                "GNU General Public License for more details.\n\n"
                "On Debian systems, the complete text of the GNU General Public License\n"
                "version 3 can be found in \"/usr/share/common-licenses/GPL-3\".")
    elif licence == CC0:
        body = ("To the extent possible under law, the authors have dedicated all\n"
                "copyright and related and neighboring rights to this work to the public\n"
                "domain worldwide. This work is distributed without any warranty.\n\n"
                "On Debian systems, the complete text of the CC0 1.0 Universal license\n"
                "can be found in \"/usr/share/common-licenses/CC0-1.0\".")
    else:
        # Not among Debian's common licences: the whole text.
        with open(os.path.join(root, "LICENSES", licence + ".txt"), encoding="utf-8") as f:
            body = f.read().strip("\n")
    # DEP-5 allows no tab in a licence text.
    lines = [f" {line}".rstrip() if line.strip() else " ." for line in body.expandtabs().split("\n")]
    return f"License: {licence}\n" + "\n".join(lines) + "\n"


def copyright_text(root):
    """debian/copyright: every rule, then each licence's text."""
    parts = [f"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
             f"Upstream-Name: tunvelo\nUpstream-Contact: {CONTACT}\nSource: {SOURCE}\n"]
    # A rule that only repeats the licence of every rule before it changes
    # nothing here (it is there for .reuse/dep5) and is left out.
    for i, (patterns, licence, _) in enumerate(RULES):
        if i == 0 or any(earlier != licence for _, earlier, _ in RULES[:i]):
            parts.append(stanza(patterns, licence))
    licences = []
    for _, licence, _ in RULES:
        if licence not in licences:
            licences.append(licence)
    parts += [licence_paragraph(root, licence) for licence in licences]
    return "\n".join(parts)


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] not in ([], ["--check"]):
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = []
    generated = {".reuse/dep5": dep5_text(), "debian/copyright": copyright_text(root)}
    for path in tracked_files(root):
        if path in generated:
            continue
        licence, wants_header = rule_for(path)
        if not wants_header:
            continue
        full = os.path.join(root, path)
        text = read_text(full)
        if text is not None and has_header(text):
            continue
        if text is None or comment_style(path, text) is None:
            problems.append(f"{path}: cannot carry a comment; add a rule to RULES in {__file__}")
            continue
        if check:
            problems.append(f"{path}: no copyright and licence header")
            continue
        with open(full, "w", encoding="utf-8") as f:
            f.write(with_header(path, text, licence))
        print(f"header: {path} ({licence})")
    for path, text in generated.items():
        full = os.path.join(root, path)
        current = read_text(full) if os.path.exists(full) else None
        if current == text:
            continue
        if check:
            problems.append(f"{path}: out of date; run {__file__}")
            continue
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
        print(f"wrote: {path}")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
