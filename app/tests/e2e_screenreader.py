# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The real program as a screen reader meets it: its windows read over the
accessibility bus (AT-SPI) under Xvfb, with songs from the local stream
server and a stand-in xdg-open first on PATH that records what it was asked
to open."""

import os
import re
import time
import unittest

import accessibility as a11y
from desktop import Desktop, HOST, StandInOpener, list_row_point, set_up_streaming, wait_for


SONG_PATH = "/Softwares/Tunvelo/live/"
GREETING = ("Tunvelo is an application for listening Nepali Teej Songs online. Happy Teej to "
            "all of you. Hope you are enjoying this Teej season!")


def catalogue_lines():
    """The 24 list lines as the catalogue's source holds them, in order."""
    source = os.environ.get("TUNVELO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
    with open(os.path.join(source, "player", "catalogue.h"), encoding="latin-1") as f:
        text = f.read()
    return re.findall(r'^\s*\{"(.*)", \d+\},$', text, re.MULTILINE)


class ScreenReaderTest(a11y.ProgramReader, unittest.TestCase):
    def use_desktop(self, streaming=False):
        """The playing test streams songs; the others run under a window
        manager, which makes the window that has the keyboard active as on a
        user's desktop (shortcuts act in the active window only)."""
        if streaming:
            set_up_streaming(self, seconds=30)
        else:
            self.desk = Desktop(window_manager=True).__enter__()
            self.addCleanup(self.desk.__exit__, None, None, None)
            self.env = {}
        self.opener = StandInOpener(self.desk.tmp)
        self.bin = self.opener.path_dir

    def opened(self):
        return self.opener.opened()

    def start_program(self):
        env = dict(self.env, PATH=f"{self.bin}:/usr/bin:/bin", **a11y.ACCESSIBLE_ENV)
        self.app = self.desk.launch(env=env)
        main = self.desk.wait_window("Tunvelo V2")
        self.wait_frame("Tunvelo V2")
        return main

    def player_text(self, what):
        """The player's label whose description says what it shows."""
        return self.node(lambda n: n["description"] == what)[0]["name"]

    def test_windows_read_as_they_show_and_pictures_act(self):
        self.use_desktop()
        self.start_program()
        window = self.tree()
        self.assertEqual(window["role"], "frame")
        children = [(c["role"], c["name"]) for c in window["children"]]
        # The greeting, the two pictures that react, the list and the
        # player; the 15 decoration pictures are not there.
        self.assertEqual(children, [("push button", "About Tunvelo"),
                                    ("push button", "Tunvelo product page"),
                                    ("label", GREETING), ("list", "Songs"),
                                    ("filler", "Media player")])
        songs = window["children"][3]
        self.assertEqual([item["name"] for item in songs["children"]], catalogue_lines())
        self.assertEqual(len(songs["children"]), 24)
        # Everything that can be acted on or focused is named.
        self.assertEqual([n["role"] for n in a11y.all_nodes(window) if not n["name"]
                          and (n["actions"] or "focusable" in n["states"])], [])
        # Pictures and labels of the main window still take no focus.
        for node in window["children"][:3]:
            self.assertNotIn("focusable", node["states"], node["name"])

        # The smiley's press action opens the product page, once.
        smiley, path = self.node(lambda n: n["name"] == "Tunvelo product page")
        self.assertEqual(smiley["actions"], ["Press"])
        a11y.do_action(self.desk, self.app.proc.pid, "Tunvelo V2", path, "Press")
        wait_for(lambda: self.opened(), 5, "the product page")
        time.sleep(0.5)
        self.assertEqual(self.opened(), [f"http://{HOST}/Tunvelo/"])

        # The banner's opens the About window, which reads its texts and
        # offers the web address as a link.
        _, path = self.node(lambda n: n["name"] == "About Tunvelo")
        a11y.do_action(self.desk, self.app.proc.pid, "Tunvelo V2", path, "Press")
        self.desk.wait_window("About Tunvelo V2")
        self.wait_frame("About Tunvelo V2")
        about = self.tree("About Tunvelo V2")
        self.assertEqual(sorted((c["role"], c["name"]) for c in about["children"]),
                         [("label", "Tunvelo V2"),
                          ("label", "Tunvelo is an application for listening Nepali Teej Songs "
                                    "online."),
                          ("label", "by Rajan Thapa"), ("link", HOST)])
        link, path = self.node(lambda n: n["role"] == "link", "About Tunvelo V2")
        self.assertIn("Press", link["actions"])
        self.assertIn("focused", link["states"])
        a11y.do_action(self.desk, self.app.proc.pid, "About Tunvelo V2", path, "Press")
        wait_for(lambda: len(self.opened()) == 2, 5, "the home page")
        self.assertEqual(self.opened()[1], f"http://{HOST}/")

    def test_keyboard_reaches_the_about_window_and_the_home_page(self):
        self.use_desktop()
        main = self.start_program()
        self.desk.click(main, *list_row_point(3))   # focus in the window, nothing played
        self.desk.key("F1")
        about = self.desk.wait_window("About Tunvelo V2")
        self.wait_frame("About Tunvelo V2")
        wait_for(lambda: "focused" in self.node(lambda n: n["role"] == "link",
                                                "About Tunvelo V2")[0]["states"],
                 10, "the web address to hold the focus", interval=0.2)
        self.desk.key("Return")
        wait_for(lambda: self.opened(), 5, "the home page")
        self.desk.key("space")
        wait_for(lambda: len(self.opened()) == 2, 5, "the home page again")
        self.assertEqual(self.opened(), [f"http://{HOST}/"] * 2)
        self.desk.close(about)
        self.desk.wait_gone(about)
        # Back in the main window, F1 brings it back.
        self.desk.click(main, *list_row_point(3))
        self.desk.key("F1")
        self.desk.wait_window("About Tunvelo V2")
        self.assertTrue(self.app.running())

    def test_status_and_title_read_as_they_change(self):
        self.use_desktop(streaming=True)
        self.server.set_route(f"{SONG_PATH}1.mp3", "404")
        self.server.set_route(f"{SONG_PATH}2.mp3", "html")
        main = self.start_program()
        self.assertEqual(self.player_text("Status"), "Ready")
        listener = a11y.listen(self.desk, self.app.proc.pid,
                               ["object:property-change:accessible-name",
                                "object:state-changed:showing"])
        self.addCleanup(listener.stop)

        def announced(text):
            """A name change to `text` and the notification shown with it."""
            events = [e for e in listener.events() if e["role"] == "notification"
                      and e["name"] == text]
            return ({e["type"] for e in events} >=
                    {"object:property-change:accessible-name", "object:state-changed:showing"})

        for row, text in ((0, "Song not found on the server"), (1, "Not an MP3 stream")):
            self.desk.double_click(main, *list_row_point(row))
            wait_for(lambda: self.player_text("Status") == text, 20, repr(text), interval=0.2)
            wait_for(lambda: announced(text), 10, f"{text!r} announced", interval=0.2)

        self.desk.double_click(main, *list_row_point(2))
        wait_for(lambda: self.player_text("Status") == "Playing", 20, "playing", interval=0.2)
        self.assertEqual(self.player_text("Title"), "Song 3")
        play, _ = self.node(lambda n: n["name"] == "Pause")
        self.assertEqual(play["description"], "Playing")
        elapsed = self.player_text("Elapsed time")
        self.assertRegex(elapsed, r"^\d+:\d\d$")
        wait_for(lambda: self.player_text("Elapsed time") != elapsed, 10, "the time to move",
                 interval=0.2)
        # Playing is announced once it holds, with the song's line in the
        # list (not the stream's title), and once only.
        playing = f"Playing, {catalogue_lines()[2]}"
        wait_for(lambda: announced(playing), 10, f"{playing!r} announced", interval=0.2)
        time.sleep(2)
        self.assertEqual(len([e for e in listener.events()
                              if e["type"] == "object:state-changed:showing"
                              and e["name"] == playing]), 1)
        # The player, where the request left the focus, says what it does.
        player, _ = self.node(lambda n: n["name"] == "Media player")
        self.assertIn("focused", player["states"])
        self.assertEqual(player["description"], playing)

    def test_controls_say_what_they_are(self):
        self.use_desktop()
        self.start_program()
        window = self.tree()
        player = window["children"][4]
        self.assertEqual(player["description"], "Ready, nothing to play")
        # The status line is a label read as it shows; nothing is announced yet.
        status, _ = self.node(lambda n: n["description"] == "Status")
        self.assertEqual((status["role"], status["name"]), ("label", "Ready"))
        self.assertFalse([n for n in a11y.all_nodes(window)
                          if n["role"] == "notification" and "showing" in n["states"]])
        # Play, with nothing to play: reached by Tab, reported unavailable.
        play, _ = self.node(lambda n: n["name"] == "Play")
        self.assertIn("focusable", play["states"])
        self.assertNotIn("sensitive", play["states"])
        self.assertEqual(play["description"], "Nothing to play: choose a song in the list")
        # Each entry says where it stands.
        songs = window["children"][3]
        self.assertEqual([item["description"] for item in songs["children"]],
                         [f"{n} of 24" for n in range(1, 25)])
        # The mute box keeps its name; checked is muted.
        mute, path = self.node(lambda n: n["name"] == "Mute")
        self.assertEqual(mute["role"], "check box")
        self.assertNotIn("checked", mute["states"])
        action = "Toggle" if "Toggle" in mute["actions"] else mute["actions"][0]
        a11y.do_action(self.desk, self.app.proc.pid, "Tunvelo V2", path, action)
        wait_for(lambda: "checked" in a11y.find(self.tree(), lambda n: n["role"] == "check box")
                 [0]["states"], 10, "the box checked", interval=0.2)
        self.assertEqual([n["name"] for n in a11y.all_nodes(self.tree())
                          if n["role"] == "check box"], ["Mute"])


if __name__ == "__main__":
    unittest.main()
