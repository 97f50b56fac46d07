#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The files of the source tree, without what a build leaves in it.

    source_files(root)   sorted paths relative to root

In a git checkout (root is the top of its work tree) these are the files git
tracks or would track: added, or new and not ignored. Elsewhere (a tree
unpacked from a source package or tarball, or with no git at hand) the tree
is walked and the patterns of its .gitignore are left out, so that both give
the same list: the build folders (build/, Debian's obj-*/ and what debhelper
writes under debian/) are named once, in .gitignore.

Python 3.11 standard library only."""

import fnmatch
import os
import shutil
import subprocess
import sys


def ignore_patterns(text):
    """The patterns of a .gitignore file's text, comments and blank lines left
    out. The form this project writes: no `!` (re-inclusion), no `**`."""
    patterns = []
    for line in text.splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            patterns.append(line)
    return patterns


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
    """Whether .gitignore patterns leave path out (path relative to the root,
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


def _git_files(root):
    out = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                         cwd=root, capture_output=True, check=True).stdout
    return [p for p in out.decode().split("\0") if p and os.path.lexists(os.path.join(root, p))]


def _walked_files(root):
    patterns = [".git"]
    gitignore = os.path.join(root, ".gitignore")
    if os.path.isfile(gitignore):
        with open(gitignore, encoding="utf-8") as f:
            patterns += ignore_patterns(f.read())
    found = []
    for folder, dirs, files in os.walk(root):
        base = os.path.relpath(folder, root).replace(os.sep, "/")
        prefix = "" if base == "." else base + "/"
        # Links to folders are listed as files, as git lists them.
        links = [d for d in dirs if os.path.islink(os.path.join(folder, d))]
        dirs[:] = sorted(d for d in dirs if d not in links and not ignored(prefix + d, True, patterns))
        found += [prefix + f for f in files + links if not ignored(prefix + f, False, patterns)]
    return found


def source_files(root):
    """The files of the source tree at root, relative to it, sorted."""
    root = os.path.realpath(root)
    top = _git_top(root)
    in_git = top is not None and os.path.realpath(top) == root
    return sorted(_git_files(root) if in_git else _walked_files(root))


if __name__ == "__main__":
    print("\n".join(source_files(sys.argv[1] if len(sys.argv) > 1 else ".")))
