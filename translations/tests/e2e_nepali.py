# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The real program in Nepali: under Xvfb, read over the accessibility bus
(AT-SPI) as a screen reader reads it, and through its debug log. Its own
words follow the system's language settings; the fixed texts (window
captions, the catalogue, the greeting) stay as they are in every language."""

import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "app", "tests"))

import accessibility as a11y
from desktop import Desktop, list_row_point, set_up_streaming, wait_for
from e2e_screenreader import GREETING, SONG_PATH, catalogue_lines

# No language settings from the machine that runs the test.
NO_LANGUAGE = {"LANGUAGE": "", "LC_ALL": "", "LC_MESSAGES": "", "LANG": ""}
NEPALI = dict(NO_LANGUAGE, LANG="ne_NP.UTF-8")
STATUS_LOG = dict(QT_LOGGING_RULES="tunvelo.media.debug=true")
# Where a control is on the screen: x, y, width, height.
_EXTENTS = a11y._COMMON + r"""
node = window(int(sys.argv[1]), sys.argv[2])
for index in json.loads(sys.argv[3]):
    node = node.get_child_at_index(index)
e = node.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
print(json.dumps([e.x, e.y, e.width, e.height]))
"""


class NepaliTest(a11y.ProgramReader, unittest.TestCase):
    def start(self, env):
        # Without xdg-open on PATH, opening a web page fails and says so in a message box.
        self.bin = os.path.join(self.desk.tmp, "bin")
        os.makedirs(self.bin, exist_ok=True)
        env = dict(self.env, **env, PATH=self.bin, **a11y.ACCESSIBLE_ENV)
        self.app = self.desk.launch(env=env)
        self.desk.wait_window("Tunvelo V2")
        self.wait_frame("Tunvelo V2")

    def status(self):
        return self.node(lambda n: n["description"] == "स्थिति")[0]["name"]

    def test_own_words_in_nepali_fixed_texts_unchanged(self):
        set_up_streaming(self, seconds=30)
        self.server.set_route(f"{SONG_PATH}1.mp3", "404")
        self.start(NEPALI)
        window = self.tree()
        self.assertEqual([(c["role"], c["name"]) for c in window["children"]],
                         [("push button", "Tunvelo को बारेमा"),
                          ("push button", "Tunvelo को वेबपेज"),
                          ("label", GREETING), ("list", "गीतहरू"),
                          ("filler", "मिडिया प्लेयर")])
        songs = window["children"][3]
        self.assertEqual([item["name"] for item in songs["children"]], catalogue_lines())
        self.assertEqual(self.status(), "तयार छ")
        controls = {n["name"] for n in a11y.all_nodes(window["children"][4])}
        self.assertLessEqual({"बजाउनुहोस्", "बन्द गर्नुहोस्", "आवाज बन्द गर्नुहोस्", "आवाज"},
                             controls)

        # A failure and playing, in the status line.
        main = self.desk.wait_window("Tunvelo V2")
        self.desk.double_click(main, *list_row_point(0))
        wait_for(lambda: self.status() == "सर्भरमा गीत भेटिएन", 20, "the 404 in Nepali",
                 interval=0.2)
        self.desk.double_click(main, *list_row_point(2))
        wait_for(lambda: self.status() == "बज्दैछ", 20, "playing in Nepali", interval=0.2)
        pause, _ = self.node(lambda n: n["name"] == "एकछिन रोक्नुहोस्")
        self.assertEqual(pause["description"], "बज्दैछ")

        # A tooltip, as the mouse shows it: over the stop button.
        _, path = self.node(lambda n: n["name"] == "बन्द गर्नुहोस्")
        x, y, w, h = a11y._run(self.desk, _EXTENTS, self.app.proc.pid, "Tunvelo V2",
                               json.dumps(path))
        self.desk.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2)])
        wait_for(lambda: any(f["name"] == "बन्द गर्नुहोस्" and f["showing"]
                             for f in a11y.frames(self.desk, self.app.proc.pid)),
                 10, "the stop button's tooltip", interval=0.2)

        # The product page cannot be opened here: the message box says so in
        # Nepali under the program's name, its button too.
        _, path = self.node(lambda n: n["name"] == "Tunvelo को वेबपेज")
        a11y.do_action(self.desk, self.app.proc.pid, "Tunvelo V2", path, "Press")
        self.desk.wait_window("Tunvelo")
        self.wait_frame("Tunvelo")
        box = [n["name"] for n in a11y.all_nodes(self.tree("Tunvelo"))]
        self.assertTrue(any(re.fullmatch(r"http://\S+/Tunvelo/ पेज खोल्न सकिएन।", name)
                            for name in box), box)
        self.assertIn("ठीक छ", box)

    def test_language_settings_choose_nepali_else_english(self):
        self.desk = Desktop().__enter__()
        self.addCleanup(self.desk.__exit__, None, None, None)
        self.env = {}
        cases = [
            ({"LANG": "ne_NP.UTF-8"}, "तयार छ"),
            ({"LANG": "de_DE.UTF-8"}, "Ready"),
            ({"LANG": "de_DE.UTF-8", "LANGUAGE": "ne"}, "तयार छ"),
            ({"LANG": "ne_NP.UTF-8", "LANGUAGE": "en_GB:ne"}, "Ready"),
            ({"LANG": "en_US.UTF-8", "LC_MESSAGES": "ne_NP.UTF-8"}, "तयार छ"),
            ({"LANG": "ne_NP.UTF-8", "LC_ALL": "de_DE.UTF-8"}, "Ready"),
            ({"LANG": "C.UTF-8", "LC_ALL": "ne_NP.UTF-8"}, "तयार छ"),
        ]
        for settings, ready in cases:
            with self.subTest(**settings):
                self.start(dict(NO_LANGUAGE, **settings, **STATUS_LOG))
                wait_for(lambda: 'status: "' in self.app.log(), 10, "the status line")
                self.assertIn(f'status: "{ready}"', self.app.log())
                self.app.stop()
                self.app.wait_exit()


if __name__ == "__main__":
    unittest.main()
