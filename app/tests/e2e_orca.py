# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The real program with the real screen reader: Orca under Xvfb and a
window manager, its speech read back from its debug output, the program
driven by the keyboard alone as a listener drives it, in English and in
Nepali. Songs come from the local stream server at their bit rate: one that
plays, one that is not there (404), one whose server goes away mid-song
and comes back, others switched to while one plays (by Enter and by a double
click), and two whose server never sends a byte, so that a listener hears
"Connecting…" for one song and then for the next.

Orca's own words ("push button", "check box", "notification") are English
in both runs: Orca has no Nepali. The program's words follow its language.
"""

import os
import sys
import time
import unittest

import accessibility as a11y
from desktop import Desktop, list_row_point
from screenreader import Orca, OrcaBusy, other_orcas
from sound import PulseAudio
from streamclient import StreamServer

sys.path.insert(0, os.path.dirname(__file__))
from e2e_screenreader import SONG_PATH, catalogue_lines  # noqa: E402

NO_LANGUAGE = {"LANGUAGE": "", "LC_ALL": "", "LC_MESSAGES": "", "LANG": ""}

# The program's words a listener hears, per language.
WORDS = {
    "en": {
        "env": dict(NO_LANGUAGE, LANG="en_US.UTF-8"),
        "player": "Media player",
        "ready": "Ready, nothing to play",
        "nothing": "Nothing to play: choose a song in the list",
        "play": "Play", "pause": "Pause", "stop": "Stop", "mute": "Mute",
        "volume": "Volume", "songs": "Songs",
        "place": "{} of 24",
        "playing": "Playing, {}", "paused": "Paused",
        "not found": "Song not found on the server",
        "reconnecting": "Reconnecting…",
        "connecting": "Connecting…",
        "not responding": "Server not responding",
    },
    "ne": {
        "env": dict(NO_LANGUAGE, LANG="ne_NP.UTF-8"),
        "player": "मिडिया प्लेयर",
        "ready": "तयार छ, बजाउन केही छैन",
        "nothing": "बजाउन केही छैन: सूचीबाट गीत छान्नुहोस्",
        "play": "बजाउनुहोस्", "pause": "एकछिन रोक्नुहोस्", "stop": "बन्द गर्नुहोस्",
        "mute": "आवाज बन्द गर्नुहोस्", "volume": "आवाज", "songs": "गीतहरू",
        "place": "24 मध्ये {}",
        "playing": "बज्दैछ, {}", "paused": "एकछिन रोकिएको छ",
        "not found": "सर्भरमा गीत भेटिएन",
        "reconnecting": "फेरि जोड्दै…",
        "connecting": "जोड्दै…",
        "not responding": "सर्भरले जवाफ दिएन",
    },
}


def plain(line):
    """An utterance without the full stop Orca adds after a word."""
    return line[:-1] if line.endswith(".") else line


class OrcaTest(unittest.TestCase):
    def setUp(self):
        if other_orcas():
            self.skipTest("another Orca runs for this user; Orca allows one")
        self.lines = catalogue_lines()
        self.pulse = PulseAudio().start()
        self.addCleanup(self.pulse.stop)
        self.desk = Desktop(window_manager=True).__enter__()
        self.addCleanup(self.desk.__exit__, None, None, None)
        self.server_log = os.path.join(self.desk.tmp, "requests.jsonl")
        self.server_args = ["--seconds", "90", "--mode", "paced",
                            "--route", f"{SONG_PATH}1.mp3=404",
                            "--route", f"{SONG_PATH}10.mp3=stall",
                            "--route", f"{SONG_PATH}11.mp3=stall"]
        self.server = StreamServer(*self.server_args, log=self.server_log).start()
        self.addCleanup(lambda: self.server.stop())
        self.orca = Orca(self.desk)
        try:
            self.orca.start()
        except OrcaBusy as busy:
            self.skipTest(str(busy))
        self.addCleanup(self.orca.stop)
        self.addCleanup(self.show_speech)

    def show_speech(self):
        # What Orca said, for a failure's reader.
        print("\n".join(f"  {line}" for line in self.orca.said()), file=sys.stderr)

    def start_program(self, words):
        env = dict(self.pulse.env(), **words["env"], **a11y.ACCESSIBLE_ENV,
                   http_proxy=f"http://127.0.0.1:{self.server.port}/", no_proxy="",
                   NO_PROXY="")
        self.app = self.desk.launch(env=env)
        self.main = self.desk.wait_window("Tunvelo V2")

    def key(self, key, expect, timeout=10):
        """Presses `key` and waits for Orca to say `expect` (an utterance
        without its full stop); returns what was said after the key."""
        mark = self.orca.mark()
        self.desk.key(key)
        self.orca.wait_said(lambda line: plain(line) == expect, since=mark, timeout=timeout)
        time.sleep(0.4)  # what follows the same event
        return [plain(line) for line in self.orca.said(mark)]

    def wait_announced(self, text, since, timeout=30):
        self.orca.wait_said(lambda line: plain(line) == f"notification {text}", since=since,
                            timeout=timeout)

    def switch_heard(self, words, switch, name, status):
        """Switches to the song `name` (`switch()`, while another plays) and
        checks that the player named it as it got the focus and that its
        status was announced once; returns what was said since."""
        mark = self.orca.mark()
        switch()
        self.wait_announced(status, mark)
        time.sleep(2)
        heard = [plain(line) for line in self.orca.said(mark)]
        self.assertIn(words["player"], heard)
        self.assertIn(name, heard)
        self.assertEqual(heard.count(f"notification {status}"), 1, heard)
        return heard

    def listen_to_the_program(self, language):
        w = WORDS[language]
        song = self.lines

        # Start: the window's title, then the player with the focus; no
        # status before the title.
        start = self.orca.mark()
        self.start_program(w)
        self.orca.wait_said(lambda line: plain(line) == w["ready"], since=start, timeout=30)
        said = [plain(line) for line in self.orca.said(start)]
        title = said.index("Tunvelo V2 frame")
        self.assertLess(title, said.index(w["player"]), said)
        self.assertLess(title, said.index(w["ready"]), said)
        self.assertFalse([line for line in said[:title] if line.startswith("notification")],
                         said)

        # Tab through the player's controls to the list. Play is there but
        # unavailable; Stop, which can do nothing either, is not.
        said = self.key("Tab", f"{w['play']} push button grayed")
        self.assertIn(w["nothing"], said)
        self.key("Tab", f"{w['mute']} check box not checked")
        self.key("Tab", f"{w['volume']} slider 50")
        said = self.key("Tab", w["place"].format(1))
        self.assertEqual(said[said.index(w["songs"]):], [w["songs"], "List with 24 items", song[0],
                                                         w["place"].format(1)])
        # Arrows: each entry with its place.
        self.assertEqual(self.key("Down", w["place"].format(2)), [song[1], w["place"].format(2)])
        self.assertEqual(self.key("Down", w["place"].format(3)), [song[2], w["place"].format(3)])

        # Enter: the focus on the player, which names the song; then, once
        # the song plays, that it plays, once.
        mark = self.orca.mark()
        said = self.key("Return", w["player"])
        self.assertIn(song[2], said)
        self.wait_announced(w["playing"].format(song[2]), mark)
        time.sleep(3)
        heard = [plain(line) for line in self.orca.said(mark)]
        self.assertEqual(len([line for line in heard if w["playing"].format(song[2]) in line]), 1,
                         heard)

        # Keys at the player: Space pauses and plays on, each heard.
        mark = self.orca.mark()
        self.desk.key("space")
        self.wait_announced(w["paused"], mark)
        mark = self.orca.mark()
        self.desk.key("space")
        self.wait_announced(w["playing"].format(song[2]), mark)

        # The mute box: one name, checked while the sound is off.
        self.key("Tab", f"{w['pause']} push button")
        self.key("Tab", f"{w['stop']} push button")
        self.key("Tab", f"{w['mute']} check box not checked")
        self.key("space", "checked")
        self.assertTrue(self.app.running())

        # Back to the list (Shift+Tab past the controls and the player), the
        # first song, which is not on the server.
        for _ in range(3):
            self.desk.key("shift+Tab")
            time.sleep(0.3)
        said = self.key("shift+Tab", w["place"].format(3))
        self.assertIn(w["songs"], said)
        self.assertIn(song[2], said)
        self.key("Home", w["place"].format(1))
        mark = self.orca.mark()
        self.desk.key("Return")
        self.wait_announced(w["not found"], mark)
        time.sleep(2)
        heard = [plain(line) for line in self.orca.said(mark)]
        self.assertIn(w["player"], heard)
        self.assertEqual(len([line for line in heard if w["not found"] in line]), 1, heard)

        # The fifth song, and its server gone for a while mid-song: the
        # listener hears it reconnect, and play again once the server is back.
        self.key("shift+Tab", w["place"].format(1))
        for row in range(2, 6):
            self.key("Down", w["place"].format(row))
        mark = self.orca.mark()
        self.desk.key("Return")
        self.wait_announced(w["playing"].format(song[4]), mark)
        time.sleep(4)
        mark = self.orca.mark()
        port = self.server.port
        self.server.stop()
        self.wait_announced(w["reconnecting"], mark, timeout=40)
        time.sleep(3)
        self.server = StreamServer(*self.server_args, "--port", str(port),
                                   log=self.server_log).start()
        self.wait_announced(w["playing"].format(song[4]), mark, timeout=60)
        heard = [plain(line) for line in self.orca.said(mark)]
        self.assertEqual(heard.count(f"notification {w['reconnecting']}"), 1, heard)

        # Another song while one plays, by Enter at the list (Shift+Tab from
        # the player goes back to it): its status is heard, with its name.
        self.key("shift+Tab", w["place"].format(5))
        self.key("Up", w["place"].format(4))
        heard = self.switch_heard(w, lambda: self.desk.key("Return"), song[3],
                                  w["playing"].format(song[3]))
        self.assertFalse([line for line in heard if song[4] in line], heard)
        # And by a double click at the list, on the second song.
        self.key("shift+Tab", w["place"].format(4))
        self.switch_heard(w, lambda: self.desk.double_click(self.main, *list_row_point(1)),
                          song[1], w["playing"].format(song[1]))
        # Two songs whose server never sends a byte: "Connecting…" for the
        # one, then for the other, in the same words; then only the second
        # one's failure.
        self.key("shift+Tab", w["place"].format(2))
        mark = self.orca.mark()
        self.switch_heard(w, lambda: self.desk.double_click(self.main, *list_row_point(9)),
                          song[9], w["connecting"])
        self.key("shift+Tab", w["place"].format(10))
        self.switch_heard(w, lambda: self.desk.double_click(self.main, *list_row_point(10)),
                          song[10], w["connecting"])
        self.wait_announced(w["not responding"], mark, timeout=30)
        time.sleep(2)
        heard = [plain(line) for line in self.orca.said(mark)]
        self.assertEqual(heard.count(f"notification {w['not responding']}"), 1, heard)
        self.assertEqual(heard.count(f"notification {w['connecting']}"), 2, heard)

        # Nothing contradicted its state, in the whole run.
        everything = [plain(line) for line in self.orca.said()]
        self.assertFalse([line for line in everything if "Sound on" in line or
                          "आवाज खोल्नुहोस्" in line], everything)

    def test_english(self):
        self.listen_to_the_program("en")

    def test_nepali(self):
        self.listen_to_the_program("ne")


if __name__ == "__main__":
    unittest.main()
