#!/usr/bin/env python3
"""The road when the display goes away while a window is open (an ssh -X
forwarding that drops while the terminal stays), or stops answering (a hung
server, a forwarding whose far end freezes): QV_5 in a tmux terminal with its
windows on an Xvfb server of the test's own, which the test kills, or stops
with SIGSTOP, while the window is up.

Graph, lost under the time plot's question, (in a second session) under the
spectrum's menu, and (in a third) at the main screen before any window;
stopped under the time plot's question and at the main screen: the bottom
row of the text screen says the display is lost (or does not answer), a key
brings the main screen back with the model's source, and a second Graph says
so again without a window; the work directory's signal.* files stay byte for
byte as they were, and Quit ends with exit code 0.
Load -> Mouse (on a server of its own, killed, and in another session
stopped): the editor's canvas loses its display while the drawing has barely
begun; the editor says so on its text screen, writes nothing, and QV_5 shows
its main screen again and quits with 0.
Graph with only a Wayland compositor that takes the connection and never
answers: the same line and key, the model kept.

Usage: display_lost_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped)
when Xvfb, xdotool or tmux is missing, or a part of the installation."""

import glob
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402

MAIN = ["function  signal.inc", "Ta =", "Help", "Quit"]


def work_files(work):
    files = {}
    for path in sorted(glob.glob(os.path.join(work, "signal.*"))):
        with open(path, "rb") as f:
            files[os.path.basename(path)] = f.read()
    return files


def unchanged(before, work, what, term):
    after = work_files(work)
    changed = sorted(f for f in set(before) | set(after) if before.get(f) != after.get(f))
    if changed:
        q.fail(what + ": the work directory changed: " + ", ".join(changed), term.text())


# How the display goes: its server ended (by its own process), or stopped
# for good; and what the text screen then says of it.
WAYS = {
    "ends": (q.Display.close, "графический дисплей %s потерян (DISPLAY)"),
    "stops": (q.Display.stop, "графический дисплей %s не отвечает (DISPLAY)"),
}


def lose_display(s, what):
    """Waits for the window, then takes its server away."""
    if s.display.window() is None:
        q.fail(what + ": no window opened", s.term.text())
    s.lose()


class Session:
    """QV_5 at its main screen in a tmux terminal, its windows on an Xvfb
    server of its own; `line` is what the loss of that server is said as.
    Leaving it checks that the work directory's signal.* files are as they
    were at the main screen and that Quit ends the workbench."""

    def __init__(self, source, scratch, name, way="ends"):
        self.name = name
        self.home = q.private_home(source, os.path.join(scratch, name))
        self.work = os.path.join(self.home, "work")
        self.display = q.Display()
        self.lose = lambda: WAYS[way][0](self.display)
        self.line = WAYS[way][1] % self.display.name
        self.term = q.Terminal("qvlost" + name, dict(os.environ, DISPLAY=self.display.name))

    def __enter__(self):
        self.term.start_qv5(self.home)
        self.before = work_files(self.work)
        return self

    def __exit__(self, kind, value, trace):
        try:
            if kind is None:
                self.term.children_done()
                unchanged(self.before, self.work, self.name, self.term)
                self.term.quit_qv5()
        finally:
            self.term.close()
            self.display.close()


def graph_road(source, scratch, name, keys_first, way="ends", keys_after=()):
    """Graph, the keys_first typed, then the display lost the way given and
    the keys_after typed in the terminal; then Graph again."""
    with Session(source, scratch, name, way) as s:
        s.term.keys("G")
        wid = s.display.window()
        if wid is None:
            q.fail(name + ": Graph opened no window", s.term.text())
        text = q.VGA[q.colour_sets(s.home)[0][8]]  # COLOR1.TX
        s.display.picture_when(wid, s.work, lambda pic, at: q.shows(pic, at, 390, 100, 630, 110, text),
                               "the question")
        if keys_first:
            s.term.keys(*keys_first)
            s.display.picture_when(wid, s.work, lambda pic, at: q.shows(pic, at, 350, 40, 600, 50, text),
                                   "the upper-frequency menu")
        lose_display(s, name)
        if keys_after:
            s.term.keys(*keys_after)
        q.says_and_comes_back(s.term, s.home, s.line, name + ", display lost")
        # SDL still holds the broken connection: the next Graph opens no window and says why.
        s.term.keys("G")
        q.says_and_comes_back(s.term, s.home, s.line, name + ", Graph after the loss")


def main_screen_road(source, scratch, way):
    """The display lost while the main screen shows, before any window: the
    connection made at the title screen finds it lost at Graph, twice."""
    with Session(source, scratch, "main-" + way, way) as s:
        s.lose()
        for attempt in ("Graph", "Graph again"):
            s.term.keys("G")
            q.says_and_comes_back(s.term, s.home, s.line, "main screen, " + attempt)


def mouse_road(source, scratch, way):
    with Session(source, scratch, "mouse-" + way, way) as s:
        q.through_drawing_setup(s.term)
        lose_display(s, "Load -> Mouse")
        screen = s.term.wait_for([s.line, "нажмите клавишу"], seconds=20)
        if s.line not in s.term.rows()[24]:
            q.fail("Mouse: the line is not on the bottom row", screen)
        s.term.keys("Space")
        # One key, as without a display: the editor leaves nothing on standard
        # error for the workbench to show after it with a key of its own.
        screen = s.term.wait_for(MAIN, absent=[s.line, "Page Down", "Введите Um", "Нажмите клавишу"])
        if not q.shows_source(screen, os.path.join(s.home, "models", "demo.inc")):
            q.fail("Mouse: the main screen does not show the model's source", screen)


def silent_compositor_road(source, scratch):
    """Graph where the one display is a Wayland compositor that never answers."""
    home = q.private_home(source, os.path.join(scratch, "wayland"))
    work = os.path.join(home, "work")
    runtime = tempfile.mkdtemp(prefix="qvwl")  # short: a socket's path has at most 107 bytes
    compositor = q.SilentCompositor(runtime)
    line = "графический дисплей %s не отвечает (WAYLAND_DISPLAY)" % compositor.name
    term = q.Terminal("qvlostwl", compositor.env(os.environ))
    try:
        term.start_qv5(home)
        before = work_files(work)
        term.keys("G")
        q.says_and_comes_back(term, home, line, "Wayland")
        term.children_done()
        unchanged(before, work, "Wayland", term)
        term.quit_qv5()
    finally:
        term.close()
        compositor.close()
        shutil.rmtree(runtime, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        q.fail("usage: display_lost_road_e2e.py INSTALLATION_DIR OUT_DIR")
    q.need_tools("tmux", "Xvfb", "xdotool")
    q.need_files(sys.argv[1], ["config.tps", "prog/QV_5", "prog/Mouse_qv", "prog/command", "prog/color.qv",
                               "prog/qv_window.so", "models/signal.pas", "models/demo.dat", "models/demo.inc"])
    scratch = os.path.abspath(sys.argv[2])
    graph_road(sys.argv[1], scratch, "question", [])  # lost under the time plot's question
    graph_road(sys.argv[1], scratch, "spectrum", ["y"])  # lost under the upper-frequency menu
    main_screen_road(sys.argv[1], scratch, "ends")
    mouse_road(sys.argv[1], scratch, "ends")
    # Stopped under the time plot's question: the answer typed in the terminal draws the menu.
    graph_road(sys.argv[1], scratch, "stopped", [], "stops", ["y"])
    main_screen_road(sys.argv[1], scratch, "stops")
    mouse_road(sys.argv[1], scratch, "stops")
    silent_compositor_road(sys.argv[1], scratch)
    print("PASS")


if __name__ == "__main__":
    main()
