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

with open(os.path.join(SOURCE_DIR, ".gitignore"), encoding="utf-8") as _f:
    PATTERNS = sourcetree.ignore_patterns(_f.read())

# (path, is_dir, left out by the project's .gitignore)
IGNORE_CASES = [
    ("obj-x86_64-linux-gnu", True, True),
    ("obj-aarch64-linux-gnu", True, True),
    ("tools/obj-x86_64-linux-gnu", True, False),  # anchored at the root
    ("obj-x86_64-linux-gnu", False, False),  # a folder pattern names no file
    ("build", True, True),
    ("player/build", True, True),  # `build/` names a folder at any depth
    ("build.sh", False, False),
    ("debian/.debhelper", True, True),
    ("debian/tunvelo", True, True),
    ("debian/files", False, True),
    ("debian/tunvelo.substvars", False, True),
    ("debian/debhelper-build-stamp", False, True),
    ("debian/rules", False, False),
    ("debian/control", False, False),
    ("test_support/__pycache__", True, True),
    ("test_support/x.pyc", False, True),
    ("test_support/harness.py", False, False),
]

# A package build's leftovers: none of them carries a licence header.
LEFTOVERS = {
    "obj-x86_64-linux-gnu/CMakeFiles/generated.cpp": "int x;\n",
    "obj-x86_64-linux-gnu/build.ninja": "rule cc\n",
    "obj-x86_64-linux-gnu/app/tunvelo": "\0ELF",
    "debian/.debhelper/generated/tunvelo/installed-by-dh_install": "\n",
    "debian/tunvelo/usr/share/doc/tunvelo/copyright": "\n",
    "debian/tunvelo.substvars": "misc:Depends=\n",
    "debian/files": "tunvelo_2.0.0_amd64.deb sound optional\n",
    "debian/debhelper-build-stamp": "tunvelo\n",
}


def write(root, relative, text):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class SourceFilesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tunvelo-sourcetree-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        # The sources as a source package holds them: no .git.
        self.tree = os.path.join(self.tmp, "tunvelo")
        self.sources = sourcetree.source_files(SOURCE_DIR)
        for relative in self.sources:
            target = os.path.join(self.tree, relative)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE_DIR, relative), target, follow_symlinks=False)
        for relative, text in LEFTOVERS.items():
            write(self.tree, relative, text)

    def git(self, *args):
        subprocess.run(["git", "-c", "init.defaultBranch=main", *args], cwd=self.tree, check=True,
                       stdout=subprocess.DEVNULL)

    def test_project_gitignore_leaves_out_build_output_only(self):
        for path, is_dir, expected in IGNORE_CASES:
            with self.subTest(path=path, is_dir=is_dir):
                self.assertEqual(sourcetree.ignored(path, is_dir, PATTERNS), expected)

    def assert_tree_is_the_sources(self, new_file):
        listed = sourcetree.source_files(self.tree)
        self.assertEqual(listed, sorted(self.sources + [new_file]))
        # The check of every file's licence header reads the same files, and
        # finds nothing wrong with what the package build leaves.
        result = subprocess.run([sys.executable, os.path.join(self.tree, "tools", "licensing.py"), "--check"],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        # A file of the sources themselves without a header is still found.
        write(self.tree, "player/unstated.cpp", "int unstated;\n")
        result = subprocess.run([sys.executable, os.path.join(self.tree, "tools", "licensing.py"), "--check"],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "player/unstated.cpp: no copyright and licence header\n")

    def test_unpacked_source_package_without_git(self):
        write(self.tree, "player/new.cpp", "// SPDX-FileCopyrightText: 2026 The Tunvelo developers\n"
              "// SPDX-License-Identifier: GPL-3.0-or-later\n")
        self.assert_tree_is_the_sources("player/new.cpp")

    @unittest.skipUnless(shutil.which("git"), "needs git")
    def test_git_checkout_with_a_file_not_yet_added(self):
        self.git("init", "-q")
        self.git("add", "--", *self.sources)
        # A developer's new file counts before it is added.
        write(self.tree, "player/new.cpp", "// SPDX-FileCopyrightText: 2026 The Tunvelo developers\n"
              "// SPDX-License-Identifier: GPL-3.0-or-later\n")
        self.assert_tree_is_the_sources("player/new.cpp")


if __name__ == "__main__":
    unittest.main()
