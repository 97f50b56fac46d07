# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The checks that read the source tree (tools/licensing.py, through
tools/sourcetree.py) read only its own files: a package build's folder
(obj-*/) and debhelper's files beside the sources are no part of it, in a git
checkout as in a tree unpacked from a source package, with no .git."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ["TUNVELO_SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))

import sourcetree  # noqa: E402

# (path, is_dir, whether LEFTOVERS leave it out)
LEFTOVER_CASES = [
    ("debian/.debhelper", True, True),
    ("debian/tunvelo", True, True),
    ("debian/files", False, True),
    ("debian/tunvelo.substvars", False, True),
    ("debian/tunvelo.debhelper.log", False, True),
    ("debian/debhelper-build-stamp", False, True),
    ("debian/rules", False, False),
    ("debian/control", False, False),
    ("debian/source", True, False),
    ("packaging/debian/files", False, False),  # anchored at the root
    ("tools/__pycache__", True, True),
    ("test_support/x.pyc", False, True),
    ("test_support/harness.py", False, False),
]

# What a package build leaves when its tests run: none of it carries a
# licence header.
BUILD_LEFTOVERS = {
    "obj-x86_64-linux-gnu/CMakeCache.txt": "CMAKE_BUILD_TYPE:STRING=None\n",
    "obj-x86_64-linux-gnu/CMakeFiles/generated.cpp": "int x;\n",
    "obj-x86_64-linux-gnu/build.ninja": "rule cc\n",
    "obj-x86_64-linux-gnu/app/tunvelo": "\0ELF",
    "debian/.debhelper/generated/tunvelo/installed-by-dh_install": "\n",
    "debian/tunvelo/usr/share/doc/tunvelo/copyright": "\n",
    "debian/tunvelo.substvars": "misc:Depends=\n",
    "debian/tunvelo.debhelper.log": "dh_auto_build\n",
    "debian/files": "tunvelo_2.0.0_amd64.deb sound optional\n",
    "debian/debhelper-build-stamp": "tunvelo\n",
    "tools/__pycache__/sourcetree.cpython-311.pyc": "\0pyc",
}
# The tags spelt in halves, so that `reuse` does not read them as this file's.
NEW_FILE = ("player/new.cpp", "// SPDX-" "FileCopyrightText: 2026 The Tunvelo developers\n"
            "// SPDX-" "License-Identifier: GPL-3.0-or-later\n")


def write(root, relative, text):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class SourceFilesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tunvelo-sourcetree-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.tree = os.path.join(self.tmp, "tunvelo")
        self.sources = sourcetree.source_files(SOURCE_DIR)
        for relative in self.sources:
            target = os.path.join(self.tree, relative)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE_DIR, relative), target, follow_symlinks=False)
        for relative, text in BUILD_LEFTOVERS.items():
            write(self.tree, relative, text)
        # A developer's new file counts, in git before it is added.
        write(self.tree, *NEW_FILE)

    def git(self, *args):
        subprocess.run(["git", "-c", "init.defaultBranch=main", *args], cwd=self.tree, check=True,
                       stdout=subprocess.DEVNULL)

    def check(self):
        return subprocess.run([sys.executable, os.path.join(self.tree, "tools", "licensing.py"), "--check"],
                              capture_output=True, text=True, timeout=120)

    def test_leftover_patterns(self):
        for path, is_dir, expected in LEFTOVER_CASES:
            with self.subTest(path=path, is_dir=is_dir):
                self.assertEqual(sourcetree.ignored(path, is_dir, sourcetree.LEFTOVERS), expected)

    def assert_tree_is_the_sources(self, sources):
        self.assertEqual(sourcetree.source_files(self.tree), sorted(sources + [NEW_FILE[0]]))
        # The check of every file's licence header reads the same files: it
        # finds nothing wrong with what the package build left, and writes
        # nothing into the tree.
        result = self.check()
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(sourcetree.source_files(self.tree), sorted(sources + [NEW_FILE[0]]))
        self.assertEqual(os.listdir(os.path.join(self.tree, "tools", "__pycache__")),
                         ["sourcetree.cpython-311.pyc"])
        # A file of the sources themselves without a header is still found.
        write(self.tree, "player/unstated.cpp", "int unstated;\n")
        result = self.check()
        self.assertEqual((result.returncode, result.stderr),
                         (1, "player/unstated.cpp: no copyright and licence header\n"))

    def test_unpacked_source_package(self):
        # The source package holds no .git and no .gitignore (nor does the
        # tree these tests run in when they run in a package build).
        if ".gitignore" in self.sources:
            os.remove(os.path.join(self.tree, ".gitignore"))
        self.assert_tree_is_the_sources([p for p in self.sources if p != ".gitignore"])

    @unittest.skipUnless(shutil.which("git"), "needs git")
    def test_git_checkout(self):
        self.git("init", "-q")
        self.git("add", "--", *self.sources)
        self.assert_tree_is_the_sources(self.sources)


if __name__ == "__main__":
    unittest.main()
