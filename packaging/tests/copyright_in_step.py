# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""debian/copyright says of every file what the file itself (or .reuse/dep5)
says: the licence that `reuse spdx` finds for each file of the tree is the one
that debian/copyright's last matching Files paragraph names, and so is the
copyright holder."""

import fnmatch
import os
import re
import subprocess
import unittest

SOURCE_DIR = os.environ["TUNVELO_SOURCE_DIR"]


def debian_paragraphs(text):
    """The Files paragraphs of a machine-readable copyright file, in order:
    (patterns, copyright, licence)."""
    paragraphs = []
    for block in re.split(r"\n\s*\n", text):
        fields, name = {}, None
        for line in block.split("\n"):
            if line.startswith((" ", "\t")) and name:
                fields[name] += "\n" + line.strip()
            elif ":" in line:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        if "Files" in fields:
            paragraphs.append((fields["Files"].split(), fields.get("Copyright", ""),
                               fields.get("License", "").split("\n")[0].strip()))
    return paragraphs


def debian_says(paragraphs, path):
    """(copyright, licence) of the last paragraph whose pattern matches; in
    this format `*` matches `/` too, as fnmatch's does."""
    found = None
    for patterns, holder, licence in paragraphs:
        if any(fnmatch.fnmatchcase(path, pattern) for pattern in patterns):
            found = (holder, licence)
    return found


def reuse_says():
    """{path: (copyright texts, licences)} from the SPDX document reuse makes."""
    out = subprocess.run(["reuse", "--root", SOURCE_DIR, "spdx"], capture_output=True,
                         text=True, check=True).stdout
    files = {}
    for block in out.split("\n\n"):
        name = re.search(r"^FileName: \./(.*)$", block, re.M)
        if name:
            licences = set(re.findall(r"^LicenseInfoInFile: (.*)$", block, re.M))
            # One statement a line; a tag or "Copyright:" before it is left off.
            texts = re.findall(r"^FileCopyrightText: <text>(.*?)</text>", block, re.M | re.S)
            holders = {re.sub(r"^(SPDX-FileCopyrightText:|Copyright:?)\s*", "", line).strip()
                       for text in texts for line in text.split("\n")}
            files[name.group(1)] = (holders, licences)
    return files


class CopyrightInStepTest(unittest.TestCase):
    def test_every_file_has_the_same_licence_and_holder_in_both(self):
        with open(os.path.join(SOURCE_DIR, "debian", "copyright"), encoding="utf-8") as f:
            paragraphs = debian_paragraphs(f.read())
        files = reuse_says()
        self.assertGreater(len(files), 100)
        kinds = set()
        for path, (holders, licences) in sorted(files.items()):
            with self.subTest(path=path):
                holder, licence = debian_says(paragraphs, path)
                self.assertEqual(licences, {licence})
                self.assertIn(holder, holders)
                kinds.add(licence)
        # The three kinds of file are all there, so no rule was skipped.
        self.assertEqual(kinds, {"GPL-3.0-or-later", "CC-BY-SA-4.0", "CC0-1.0"})


if __name__ == "__main__":
    unittest.main()
