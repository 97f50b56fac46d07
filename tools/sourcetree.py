#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The files of the source tree, without what a build leaves in it.

    source_files(root)   sorted paths relative to root

In a git checkout (root is the top of its work tree) these are the files git
tracks or would track: added, or new and not ignored. Elsewhere (a tree
unpacked from the source package, which holds neither .git nor .gitignore,
or with no git at hand) the tree is walked. Either way what a build leaves in
the tree is no part of it: a CMake build folder (one holding a CMakeCache.txt:
build/<preset>, a package build's obj-<arch>/), LEFTOVERS.

Python 3.11 standard library only."""

import fnmatch
import os
import shutil
import subprocess
import sys

# What builds leave beside the sources, as .gitignore patterns: Python's byte
# code, and what debhelper writes under debian/ while it builds the package.
LEFTOVERS = [
    "__pycache__/",
    "*.pyc",
    "/debian/.debhelper/",
    "/debian/tunvelo/",
    "/debian/tmp/",
    "/debian/files",
    "/debian/debhelper-build-stamp",
    "/debian/*.substvars",
    "/debian/*.debhelper",
    "/debian/*.debhelper.log",
]


def _matches(pattern, path):
    """Whether one pattern names path (relative, `/`-separated) itself; as in
    git, a pattern with a `/` before its end is anchored at the root and its
    `*` stays within one folder, one without matches a name at any depth."""
    if "/" not in pattern:
        return fnmatch.fnmatchcase(path.rsplit("/", 1)[-1], pattern)
    parts = pattern.lstrip("/").split("/")
    names = path.split("/")
    return len(parts) == len(names) and all(fnmatch.fnmatchcase(n, p) for n, p in zip(names, parts))


def ignored(path, is_dir, patterns):
    """Whether .gitignore-style patterns leave path out (path relative to the root,
    `/`-separated; is_dir for a folder). A pattern ending in `/` names only
    folders; a folder left out takes everything under it along."""
    for pattern in patterns:
        dir_only = pattern.endswith("/")
        pattern = pattern.rstrip("/")
        if dir_only and not is_dir:
            continue
        if _matches(pattern, path):
            return True
    return False


def _git_top(root):
    if not shutil.which("git"):
        return None
    result = subprocess.run(["git", "rev-parse", "--show-toplevel"], cwd=root, capture_output=True,
                            text=True)
    return result.stdout.strip() if result.returncode == 0 else None


def _left_out(root, path, is_dir):
    """Whether a build left path (relative) in the tree: a leftover itself,
    or inside a leftover folder or a CMake build folder."""
    parts = path.split("/")
    folders = ["/".join(parts[:i]) for i in range(1, len(parts) + (1 if is_dir else 0))]
    return ignored(path, is_dir, LEFTOVERS) or any(
        ignored(f, True, LEFTOVERS) or os.path.isfile(os.path.join(root, f, "CMakeCache.txt"))
        for f in folders)


def _git_files(root):
    out = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                         cwd=root, capture_output=True, check=True).stdout
    return [p for p in out.decode().split("\0") if p and os.path.lexists(os.path.join(root, p))]


def _walked_files(root):
    found = []
    for folder, dirs, files in os.walk(root):
        base = os.path.relpath(folder, root).replace(os.sep, "/")
        prefix = "" if base == "." else base + "/"
        # Links to folders are listed as files, as git lists them; .git and
        # the folders a build left are not entered.
        links = [d for d in dirs if os.path.islink(os.path.join(folder, d))]
        dirs[:] = [d for d in dirs if d not in links and prefix + d != ".git" and
                   not _left_out(root, prefix + d, True)]
        found += [prefix + f for f in files + links if prefix + f != ".git"]
    return found


def source_files(root):
    """The files of the source tree at root, relative to it, sorted."""
    root = os.path.realpath(root)
    top = _git_top(root)
    in_git = top is not None and os.path.realpath(top) == root
    listed = _git_files(root) if in_git else _walked_files(root)
    return sorted(p for p in listed if not _left_out(root, p, False))


if __name__ == "__main__":
    print("\n".join(source_files(sys.argv[1] if len(sys.argv) > 1 else ".")))
