#!/usr/bin/env python3
"""Ctrl+C in the full-screen children of QV_5, in a tmux terminal with the
drawing editor's window on an Xvfb display: Load -> Mouse by mistake, Ctrl+C
in the set-up menu; Help, Ctrl+C in the help viewer; Load -> Mouse up to the
canvas, Ctrl+C typed into its window. Each time the child ends at once, the
main screen comes back, and the work directory is byte for byte as it was
(the student's model is not replaced).

Usage: ctrl_c_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) when
Xvfb, xdotool or tmux is missing, or a part of the installation."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402

# The main screen rebuilt after the child: its menu anew, "Help" highlighted
# with its help text. The screen of before shows the other texts as soon as
# the child has ended, while Load still copies the frame (a copy that is not
# yet renamed into place would show as a file of its own).
MAIN = ["function  signal.inc", "Help", "Quit", "Справка по программе ."]


def main():
    with q.Road("qvctrlc", ["config.tps", "prog/QV_5", "prog/Mouse_qv", "prog/look", "prog/help.ctx",
                            "prog/command", "bgi/litt.chr", "models/demo.dat"], display=True) as r:
        run(r.term, r.display, r.home)


def files(work):
    """Every file of the work directory with its bytes."""
    out = {}
    for name in sorted(os.listdir(work)):
        with open(os.path.join(work, name), "rb") as f:
            out[name] = f.read()
    return out


def expect_unchanged(work, before, where, screen):
    after = files(work)
    if after != before:
        changed = sorted(n for n in set(before) | set(after) if before.get(n) != after.get(n))
        q.fail("Ctrl+C in %s changed the work directory: %s" % (where, ", ".join(changed)), screen)


def open_drawing_editor(term):
    term.keys("L")
    term.wait_for(["Page Up", "Mouse", "Page Down"])
    term.keys("M")
    term.wait_for(["Режим управления курсором", "Начало работы"])


def run(term, display, home):
    work = os.path.join(home, "work")
    term.start_qv5(home)
    before = files(work)

    open_drawing_editor(term)
    term.keys("C-c")
    screen = term.wait_for(MAIN, absent=["Начало работы", "Page Down"])
    expect_unchanged(work, before, "the drawing editor's set-up", screen)

    term.keys("H")
    term.wait_for(["QV-5   Справка", "Esc выход"])
    term.keys("C-c")
    screen = term.wait_for(MAIN, absent=["Esc выход"])
    expect_unchanged(work, before, "the help viewer", screen)

    # The canvas: the mouse, the first Ta, Um = 1, the blank.
    open_drawing_editor(term)
    term.keys("Н")
    term.wait_for(["Введите Um"])
    term.keys("1", "Enter")
    term.wait_for(["Для продолжения нажмите пробел"])
    term.keys("Space")
    wid = display.window()
    if wid is None:
        q.fail("the drawing editor's window never opened", term.text())
    # A window that has only just opened may miss the first key.
    for _ in range(5):
        display.keys(wid, "ctrl+c")
        if display.gone(seconds=3):
            break
    else:
        q.fail("Ctrl+C in the canvas left the drawing editor's window open")
    screen = term.wait_for(MAIN, absent=["Для продолжения нажмите пробел", "Page Down"])
    expect_unchanged(work, before, "the canvas", screen)
    term.quit_qv5()
    print("PASS")


if __name__ == "__main__":
    main()
