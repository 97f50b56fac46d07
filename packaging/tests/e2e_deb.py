# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The Debian package: CPack builds it from this build, apt installs it on this
machine, and the installed program starts to its main window and plays a song
through the GStreamer plugins the package depends on.

Needs root (apt). The package is removed again afterwards unless it was
installed before the test, so the machine is left as it was found."""

import glob
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from desktop import HOST, Desktop, list_row_point, wait_for
from sound import PulseAudio, Recorder
from streamclient import StreamServer

BUILD_DIR = os.environ["TUNVELO_BUILD_DIR"]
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


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("apt-get"), "installing a package needs root and apt")
class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tunvelo-deb-")
        cls.was_installed = "install ok installed" in package_status()
        subprocess.run(["cpack", "-G", "DEB", "-B", cls.tmp,
                        "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake")],
                       check=True, stdout=subprocess.DEVNULL, timeout=300)
        debs = glob.glob(os.path.join(cls.tmp, "tunvelo_*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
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

    def test_package_installs_the_program_with_its_dependencies(self):
        self.assertIn("install ok installed", package_status())
        files = set(subprocess.run(["dpkg", "-L", "tunvelo"], capture_output=True, text=True,
                                   check=True).stdout.split())
        for path in [INSTALLED, f"/usr/share/applications/{APP_ID}.desktop",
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
