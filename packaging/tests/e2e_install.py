# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""`cmake --install` of the build puts exactly the program, its desktop
integration (under the application id) and its manual page in place, and the
tools that read them accept what it installed: the .desktop file, the
AppStream metainfo, the icons that both name, and the manual page."""

import configparser
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

BUILD_DIR = os.environ["TUNVELO_BUILD_DIR"]
SOURCE_DIR = os.environ["TUNVELO_SOURCE_DIR"]
APP_ID = os.environ.get("TUNVELO_APP_ID", "org.tunvelo.Tunvelo")
HOST = os.environ.get("TUNVELO_HOST", "www.tunvelo.example")
PNG_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", head[16:24])


def project_version():
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    raise AssertionError("no project version in CMakeCache.txt")


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="tunvelo-install-")
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", "/usr"], check=True,
                       env=dict(os.environ, DESTDIR=cls.root), stdout=subprocess.DEVNULL)
        cls.usr = os.path.join(cls.root, "usr")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.usr, relative)

    def test_installs_exactly_the_program_and_its_desktop_files(self):
        installed = sorted(os.path.relpath(os.path.join(d, f), self.usr)
                           for d, _, files in os.walk(self.root) for f in files)
        expected = sorted(
            ["bin/tunvelo",
             f"share/applications/{APP_ID}.desktop",
             f"share/metainfo/{APP_ID}.metainfo.xml",
             f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
             "share/man/man1/tunvelo.1"]
            + [f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in PNG_SIZES])
        self.assertEqual(installed, expected)
        self.assertTrue(os.access(self.path("bin/tunvelo"), os.X_OK))

    def test_icons_are_the_sizes_their_folders_say(self):
        for n in PNG_SIZES:
            with self.subTest(size=n):
                self.assertEqual(png_size(self.path(f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png")),
                                 (n, n))
        svg = ET.parse(self.path(f"share/icons/hicolor/scalable/apps/{APP_ID}.svg")).getroot()
        self.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")

    def test_desktop_file(self):
        desktop = self.path(f"share/applications/{APP_ID}.desktop")
        result = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.strip(), "", "no warnings either")

        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(desktop, encoding="utf-8")
        entry = parser["Desktop Entry"]
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Tunvelo")
        self.assertTrue(entry["Comment"])
        self.assertEqual(entry["Categories"], "Audio;AudioVideo;Player;")
        # The icon is found by its name in the hicolor theme installed beside it.
        self.assertEqual(entry["Icon"], APP_ID)
        # The command is the installed program, found on PATH.
        self.assertEqual(entry["Exec"].split()[0], "tunvelo")

    def test_metainfo(self):
        metainfo = self.path(f"share/metainfo/{APP_ID}.metainfo.xml")
        result = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # The tree as a whole: the metainfo's launchable and icon must resolve.
        result = subprocess.run(["appstreamcli", "validate-tree", "--no-net", self.usr],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

        component = ET.parse(metainfo).getroot()
        self.assertEqual(component.get("type"), "desktop-application")
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("name"), "Tunvelo")
        self.assertTrue(component.findtext("summary"))
        self.assertGreaterEqual(len(component.findall("description/p")), 1)

        launchable = component.find("launchable")
        self.assertEqual(launchable.get("type"), "desktop-id")
        self.assertTrue(os.path.isfile(self.path(f"share/applications/{launchable.text}")))

        # One screenshot for each picture of docs/, the main window first.
        images = [s.findtext("image") for s in component.findall("screenshots/screenshot")]
        names = [os.path.basename(url) for url in images]
        self.assertEqual(names, ["main-window.png", "splash.png", "about-window.png"])
        for url, name in zip(images, names):
            self.assertTrue(url.startswith(("https://", "http://")), url)
            self.assertTrue(os.path.isfile(os.path.join(SOURCE_DIR, "docs", name)), name)
        self.assertEqual(component.find("screenshots/screenshot").get("type"), "default")

        releases = component.findall("releases/release")
        self.assertEqual(releases[0].get("version"), project_version())
        self.assertRegex(releases[0].get("date"), r"^\d{4}-\d{2}-\d{2}$")
        self.assertEqual(component.find("content_rating").get("type"), "oars-1.1")
        self.assertEqual(component.findtext("url[@type='homepage']"), f"http://{HOST}/")
        self.assertEqual(component.findtext("provides/binary"), "tunvelo")
        self.assertEqual(component.findtext("metadata_license"), "CC0-1.0")
        self.assertEqual(component.findtext("project_license"), "GPL-3.0-or-later")
        self.assertEqual(component.findtext("developer/name"), "The Tunvelo developers")
        self.assertTrue(component.find("developer").get("id"))
        self.assertTrue(releases[0].findall("description/p"), "release notes")

    def test_manual_page(self):
        # man renders it without a warning from groff, dated and versioned as
        # the release, with the sections a reader looks for.
        page = self.path("share/man/man1/tunvelo.1")
        result = subprocess.run(["man", "--warnings", "-l", "-Tutf8", page], capture_output=True,
                                text=True, env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "", "no warnings")
        text = re.sub(r".\x08", "", result.stdout)
        self.assertIn(f"Tunvelo {project_version()}", text)
        for section in ["NAME", "SYNOPSIS", "OPTIONS", "FILES", "ENVIRONMENT", "EXIT STATUS"]:
            self.assertRegex(text, rf"(?m)^{section}$")
        for name in ["tunvelo.conf", "XDG_CACHE_HOME", "http_proxy", "LANGUAGE"]:
            self.assertIn(name, text)


if __name__ == "__main__":
    unittest.main()
