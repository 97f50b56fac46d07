# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Fails unless every .ts file given translates every message of the sources.

Usage: check_translations.py LUPDATE SOURCES_LST DESKTOP_IN METAINFO_IN TS_FILE...

lupdate reads the sources (listed one a line in SOURCES_LST) into a copy of
each .ts file, as a developer's `update_translations` would: a message added
to the code arrives unfinished, one removed from it turns vanished or
obsolete. The copy must then have neither, nor an empty translation, and each
translation must keep the placeholders (%1, %2, ...) of its source text.

The desktop integration speaks each language of the .ts files too: the
.desktop file's generic name, comment and keywords, and the AppStream
summary, each paragraph and item of the description and each screenshot
caption have a counterpart in that language."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def problems(ts_path):
    found = []
    root = ET.parse(ts_path).getroot()
    for context in root.iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            translation = message.find("translation")
            kind = translation.get("type") if translation is not None else "missing"
            text = "".join(translation.itertext()) if translation is not None else ""
            where = f"{name}: {source!r}"
            if kind in ("unfinished", "vanished", "obsolete", "missing"):
                found.append(f"{where} is {kind}")
            elif not text.strip():
                found.append(f"{where} has an empty translation")
            elif sorted(re.findall(r"%L?\d", source)) != sorted(re.findall(r"%L?\d", text)):
                found.append(f"{where}: the translation {text!r} changes the placeholders")
    return found


def desktop_problems(desktop_in, language):
    with open(desktop_in, encoding="utf-8") as f:
        keys = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
    return [f"{os.path.basename(desktop_in)}: no {key}[{language}]"
            for key in ("GenericName", "Comment", "Keywords")
            if key in keys and not keys.get(f"{key}[{language}]", "").strip()]


def metainfo_problems(metainfo_in, language):
    """The component's summary, description and screenshot captions; the
    release notes stay in English."""
    lang = "{http://www.w3.org/XML/1998/namespace}lang"
    root = ET.parse(metainfo_in).getroot()
    found = []
    parents = [root, *root.findall("description"), *root.findall("description/ul"),
               *root.findall("screenshots/screenshot")]
    for parent in parents:
        for tag in ("summary", "p", "li", "caption"):
            texts = [child for child in parent if child.tag == tag]
            english = [c for c in texts if lang not in c.attrib]
            translated = [c for c in texts
                          if c.get(lang) == language and "".join(c.itertext()).strip()]
            if len(translated) != len(english):
                found.append(f"{os.path.basename(metainfo_in)}: <{parent.tag}> has "
                             f"{len(english)} <{tag}> in English, {len(translated)} in {language}")
    return found


def main(lupdate, sources_lst, desktop_in, metainfo_in, *ts_files):
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        for ts in ts_files:
            copy = os.path.join(tmp, os.path.basename(ts))
            shutil.copyfile(ts, copy)
            run = subprocess.run([lupdate, "-locations", "none", f"@{sources_lst}", "-ts", copy],
                                 capture_output=True, text=True, timeout=60)
            if run.returncode != 0:
                print(run.stdout, run.stderr, file=sys.stderr)
                print(f"lupdate failed on {ts}", file=sys.stderr)
                failed = True
                continue
            language = ET.parse(ts).getroot().get("language").split("_")[0]
            found = (problems(copy) + desktop_problems(desktop_in, language)
                     + metainfo_problems(metainfo_in, language))
            for problem in found:
                print(f"{os.path.basename(ts)}: {problem}", file=sys.stderr)
            print(f"{os.path.basename(ts)}: {'incomplete' if found else 'complete'}")
            failed = failed or bool(found)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
