#!/usr/bin/env python3
"""The road when the display goes away while a window is open (an ssh -X
forwarding that drops while the terminal stays), or stops answering (a hung
server, a forwarding whose far end freezes): QV_5 in a tmux terminal with its
windows on an Xvfb server of the test's own, which the test kills, or stops
with SIGSTOP, while the window is up.

Graph, lost under the time plot's question and (in a second session) under
the spectrum's menu, and stopped under the spectrum's menu: the bottom row of
the text screen says the display is lost (or does not answer), a key brings
the main screen back with the model's source, and a second Graph says so
again without a window; the work directory's signal.* files stay byte for
byte as they were, and Quit ends with exit code 0.
Load -> Mouse (on a server of its own, killed, then another stopped): the
editor's canvas loses its display while the drawing has barely begun; the
editor says so on its text screen, writes nothing, and QV_5 shows its main
screen again and quits with 0.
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


# How the display goes: the server ended (by its own process), or stopped
# for good; and what the text screen then says of it.
WAYS = {
    "ends": (q.Display.close, "графический дисплей %s потерян (DISPLAY)"),
    "stops": (q.Display.stop, "графический дисплей %s не отвечает (DISPLAY)"),
}


def lose_display(display, term, what, way):
    """Waits for the window, then takes its server away."""
    if display.window() is None:
        q.fail(what + ": no window opened", term.text())
    WAYS[way][0](display)


def graph_road(source, scratch, name, keys_first, way="ends", keys_after=()):
    """Graph, the keys_first typed, then the display lost the way given and
    the keys_after typed in the terminal; then Graph again."""
    home = q.private_home(source, os.path.join(scratch, name))
    work = os.path.join(home, "work")
    display = q.Display()
    line = WAYS[way][1] % display.name
    term = q.Terminal("qvlost" + name, dict(os.environ, DISPLAY=display.name))
    try:
        term.start_qv5(home)
        before = work_files(work)
        term.keys("G")
        wid = display.window()
        if wid is None:
            q.fail(name + ": Graph opened no window", term.text())
        text = q.VGA[q.colour_sets(home)[0][8]]  # COLOR1.TX
        display.picture_when(wid, work, lambda pic, at: q.shows(pic, at, 390, 100, 630, 110, text), "the question")
        if keys_first:
            term.keys(*keys_first)
            display.picture_when(wid, work, lambda pic, at: q.shows(pic, at, 350, 40, 600, 50, text),
                                 "the upper-frequency menu")
        lose_display(display, term, name, way)
        if keys_after:
            term.keys(*keys_after)
        q.says_and_comes_back(term, home, line, name + ", display lost")
        # SDL still holds the broken connection: the next Graph opens no window and says why.
        term.keys("G")
        q.says_and_comes_back(term, home, line, name + ", Graph after the loss")
        term.children_done()
        unchanged(before, work, name, term)
        term.quit_qv5()
    finally:
        term.close()
        display.close()


def mouse_road(source, scratch, way):
    home = q.private_home(source, os.path.join(scratch, "mouse-" + way))
    work = os.path.join(home, "work")
    display = q.Display()
    line = WAYS[way][1] % display.name
    term = q.Terminal("qvlostmouse" + way, dict(os.environ, DISPLAY=display.name))
    try:
        term.start_qv5(home)
        before = work_files(work)
        q.through_drawing_setup(term)
        lose_display(display, term, "Load -> Mouse", way)
        screen = term.wait_for([line, "нажмите клавишу"], seconds=20)
        if line not in term.rows()[24]:
            q.fail("Mouse: the line is not on the bottom row", screen)
        term.keys("Space")
        # One key, as without a display: the editor leaves nothing on standard
        # error for the workbench to show after it with a key of its own.
        screen = term.wait_for(MAIN, absent=[line, "Page Down", "Введите Um", "Нажмите клавишу"])
        if not q.shows_source(screen, os.path.join(home, "models", "demo.inc")):
            q.fail("Mouse: the main screen does not show the model's source", screen)
        term.children_done()
        unchanged(before, work, "Mouse", term)
        term.quit_qv5()
    finally:
        term.close()
        display.close()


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
    # Stopped under the time plot's question: the answer typed in the terminal draws the menu.
    graph_road(sys.argv[1], scratch, "stopped", [], "stops", ["y"])
    mouse_road(sys.argv[1], scratch, "ends")
    mouse_road(sys.argv[1], scratch, "stops")
    silent_compositor_road(sys.argv[1], scratch)
    print("PASS")


if __name__ == "__main__":
    main()
