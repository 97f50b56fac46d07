# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The Debian package: dpkg-buildpackage builds it, with its tests, from the
source package made of a copy of the source tree (in a temporary folder,
which also takes what it writes beside the tree), lintian finds no error and
no warning in the package or its source, apt installs it on this machine,
and the installed program starts to its main window and plays a song through
the GStreamer plugins the package depends on.

Needs root (apt) and the build dependencies of debian/control. The package is
removed again afterwards unless it was installed before the test, so the
machine is left as it was found."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from desktop import HOST, Desktop, list_row_point, wait_for
from sound import PulseAudio, Recorder
from streamclient import StreamServer

SOURCE_DIR = os.environ["TUNVELO_SOURCE_DIR"]
APP_ID = os.environ.get("TUNVELO_APP_ID", "org.tunvelo.Tunvelo")
INSTALLED = "/usr/bin/tunvelo"
APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")


def package_status():
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status} ${Version}", "tunvelo"],
                            capture_output=True, text=True)
    return result.stdout if result.returncode == 0 else ""


def dpkg_field(field):
    return subprocess.run(["dpkg-query", "-W", f"-f=${{{field}}}", "tunvelo"],
                          capture_output=True, text=True, check=True).stdout


def copy_sources(destination):
    """The files a packager has: those git tracks or would track (no build
    folders, nothing ignored), as they are in the working tree now."""
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            cwd=SOURCE_DIR, capture_output=True, check=True).stdout
    for relative in filter(None, listed.decode().split("\0")):
        source = os.path.join(SOURCE_DIR, relative)
        if not os.path.lexists(source):
            continue  # deleted in the working tree
        target = os.path.join(destination, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(source, target, follow_symlinks=False)


def run_logged(command, cwd, log, env, timeout):
    with open(log, "w") as out:
        result = subprocess.run(command, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT,
                                timeout=timeout)
    if result.returncode != 0:
        with open(log, errors="replace") as f:
            tail = f.read()[-4000:]
        raise AssertionError(f"{' '.join(command)} failed ({result.returncode}):\n{tail}")


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("apt-get"), "installing a package needs root and apt")
class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tunvelo-deb-")
        cls.was_installed = "install ok installed" in package_status()
        tree = os.path.join(cls.tmp, "tunvelo")
        copy_sources(tree)
        # No compiler cache, no build folder: the package builds from
        # nothing, as on a build machine, and runs its own tests
        # (dh_auto_test) beside the build folder it makes in the tree.
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("CCACHE", "CMAKE_", "MAKEFLAGS", "DEB_", "DESTDIR"))}
        env.update(LC_ALL="C.UTF-8", DEB_BUILD_OPTIONS=f"parallel={os.cpu_count() or 1}")
        started = time.monotonic()
        # The source package (for lintian's checks of debian/ too), then the
        # binary package from the tree it unpacks to: no .git, no .gitignore,
        # as a build machine has it.
        run_logged(["dpkg-source", "--build", "tunvelo"], cls.tmp,
                   os.path.join(cls.tmp, "source.log"), env, 300)
        dsc = glob.glob(os.path.join(cls.tmp, "*.dsc"))
        assert len(dsc) == 1, dsc
        unpacked = os.path.join(cls.tmp, "unpacked")
        run_logged(["dpkg-source", "--extract", dsc[0], unpacked], cls.tmp,
                   os.path.join(cls.tmp, "extract.log"), env, 300)
        run_logged(["dpkg-buildpackage", "-us", "-uc", "-b"], unpacked,
                   os.path.join(cls.tmp, "build.log"), env, 3000)
        print(f"dpkg-buildpackage: {time.monotonic() - started:.0f} s", flush=True)
        debs = glob.glob(os.path.join(cls.tmp, "tunvelo_*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.lintian_inputs = [*glob.glob(os.path.join(cls.tmp, "*.dsc")),
                              *glob.glob(os.path.join(cls.tmp, "*.changes"))]
        cls.lintian = subprocess.run(["lintian", *cls.lintian_inputs], capture_output=True,
                                     text=True, timeout=600)
        # --reinstall: a package of the same version left by an earlier run
        # must be replaced by this build's, not kept.
        subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends", "--reinstall",
                        "-o", "DPkg::Lock::Timeout=120", cls.deb],
                       check=True, env=APT_ENV, stdout=subprocess.DEVNULL, timeout=600)

    @classmethod
    def tearDownClass(cls):
        if not cls.was_installed:
            subprocess.run(["apt-get", "remove", "-y", "-q", "-o", "DPkg::Lock::Timeout=120", "tunvelo"],
                           env=APT_ENV, stdout=subprocess.DEVNULL, timeout=300)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_lintian_finds_no_error_and_no_warning(self):
        # The source package (debian/control, debian/copyright, ...) and the
        # binary package, through the .changes file.
        self.assertEqual(len(self.lintian_inputs), 2, self.lintian_inputs)
        output = self.lintian.stdout + self.lintian.stderr
        self.assertEqual(re.findall(r"(?m)^[EW]: .*$", output), [], output)
        self.assertEqual(self.lintian.returncode, 0, output)

    def test_package_installs_the_program_with_its_dependencies(self):
        self.assertIn("install ok installed", package_status())
        files = set(subprocess.run(["dpkg", "-L", "tunvelo"], capture_output=True, text=True,
                                   check=True).stdout.split())
        for path in [INSTALLED, "/usr/share/man/man1/tunvelo.1.gz", "/usr/share/doc/tunvelo/copyright",
                     f"/usr/share/applications/{APP_ID}.desktop",
                     f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
                     f"/usr/share/icons/hicolor/48x48/apps/{APP_ID}.png",
                     f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg"]:
            self.assertIn(path, files)
            self.assertTrue(os.path.isfile(path), path)

        depends = {d.strip().split()[0] for d in dpkg_field("Depends").split(",")}
        # Libraries, found by dpkg-shlibdeps in the binary itself ...
        for library in ["libqt6widgets6", "libqt6dbus6", "libgstreamer1.0-0", "libc6"]:
            self.assertIn(library, depends)
        # ... and what it loads at run time, which no linker sees.
        for runtime in ["gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good",
                        "gstreamer1.0-pulseaudio", "fonts-wine", "fonts-cabin", "xdg-utils"]:
            self.assertIn(runtime, depends)

    def test_installed_program_reaches_its_main_window_and_plays(self):
        with PulseAudio() as pulse, StreamServer("--seconds", "20") as server, Desktop() as desk:
            env = dict(pulse.env(), http_proxy=f"http://127.0.0.1:{server.port}/", no_proxy="",
                       NO_PROXY="")
            app = desk.launch(env=env, program=INSTALLED)
            main = desk.wait_window("Tunvelo V2", timeout=30)
            self.assertTrue(main.info()["mapped"])
            time.sleep(0.3)  # let the window settle before input

            recorder = Recorder(pulse.server).start()
            desk.double_click(main, *list_row_point(4))
            wanted = {f"http://{HOST}/Softwares/Tunvelo/live/5.mp3",
                      f"http://{HOST}:80/Softwares/Tunvelo/live/5.mp3"}
            wait_for(lambda: any(r["target"] in wanted for r in server.requests()), 15,
                     "the request for song 5")
            time.sleep(3)
            recording = recorder.stop()
            end = recording.time_of(len(recording.samples))
            self.assertEqual(recording.song(start=end - 1.5), 5, app.log())
            self.assertTrue(app.running())
            self.assertEqual(os.readlink(f"/proc/{app.proc.pid}/exe"), INSTALLED)


if __name__ == "__main__":
    unittest.main()
