#!/usr/bin/env python3
"""Mouse_qv alone, end to end: started in a tmux terminal of its own with its
window on an Xvfb display of its own, on a private copy of the installation
tree. The set-up menu is driven in the terminal (keyboard, automatic time,
Um = 175 after a refused value); the drawing is made with keys typed into the
window and into the terminal, through the end-of-line dialogue, an undo, the
redraw and the end again; at the closing message the window's close button
ends the editor. Each stage is waited for in the window's own pictures (F12),
which stay in the work directory; then the sample file and the copies of
vorn are checked.

Usage: mouse_qv_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) when
Xvfb, xdotool or tmux is missing, or a part of the installation."""

import filecmp
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402

YELLOW, RED = q.VGA[14], q.VGA[4]


def dialogue(pic, at):
    """The end-of-line dialogue in the right margin."""
    return q.shows(pic, at, 573, 100, 630, 120, YELLOW)


def set_up(term):
    """Keyboard (the cursor box's first item), automatic time (the time box's
    first item), Ta = 1 ms, then Um: a trailing blank is refused, 175 taken.
    The hint row names the item or box item under the bar."""
    term.wait_for(["Начало работы", "Клавиатура  -  мышь"])
    term.keys("Enter")
    term.wait_for(["Курсор управляется от клавиатуры"])
    term.keys("Enter")
    term.wait_for(["Клавиатура  -  мышь"])
    term.keys("Down")
    term.wait_for(["Автоматическое  -  ручное"])
    term.keys("Enter")
    term.wait_for(["Изменение времени пользователем"])
    term.keys("Enter")
    term.wait_for(["Автоматическое  -  ручное"], absent=["Изменение времени пользователем"])
    term.keys("Н")
    term.wait_for(["Введите Um", "Um = █"])
    term.keys("3.5 ")
    term.wait_for(["Um = 3.5 █"])
    term.keys("Enter")
    term.wait_for(["Um = █"], absent=["3.5"])
    term.keys(" 175")
    term.wait_for(["Um =  175█"])
    term.keys("Enter")
    term.wait_for(["1.75000000000000E+0002", "Для продолжения нажмите пробел"])
    term.keys("x", "Space")


def draw(term, display, wid, work):
    """Every key is one column in automatic time, 20 ms a step, so the keys
    queue up and the pen follows them."""
    display.picture_when(wid, work, lambda pic, at: q.shows(pic, at, 299, 174, 301, 176, RED), "the canvas")
    display.keys(wid, *["Up"] * 20, pause=0)
    display.picture_when(wid, work, lambda pic, at: q.shows(pic, at, 77, 154, 79, 156, YELLOW),
                         "the pen twenty rows up at column 78")
    term.keys(*["Right"] * 491)
    display.picture_when(wid, work, dialogue, "the end-of-line dialogue", seconds=60)
    term.keys("Escape")  # an eighth undone: the marker under column 505
    display.picture_when(wid, work, lambda pic, at: q.shows(pic, at, 497, 218, 507, 232, RED), "the undo marker")
    term.keys("Space")
    display.picture_when(wid, work, lambda pic, at: not dialogue(pic, at), "the canvas redrawn")
    term.keys(*["Right"] * 64)  # from column 505 to the end again
    display.picture_when(wid, work, dialogue, "the end-of-line dialogue again", seconds=30)
    term.keys("Space")
    display.picture_when(wid, work, lambda pic, at: q.shows(pic, at, 280, 338, 560, 349, YELLOW),
                         "the closing message")


def check_files(home):
    ta, samples, mx, mn, mn2 = q.read_samples(os.path.join(home, "work", "signal.dat"))
    if ta != 1.0 or (mx, mn, mn2) != (175.0, -175.0, -175.0):
        q.fail("signal.dat: Ta %r and bounds %r" % (ta, (mx, mn, mn2)))
    # With Um = 175 a sample is the number of rows above the zero line.
    want = [0.0] + [float(min(k, 20)) for k in range(1, 512)]
    bad = [(n + 1, s, w) for n, (s, w) in enumerate(zip(samples, want)) if s != w]
    if bad:
        q.fail("signal.dat: samples differ (number, got, want): %r" % bad[:5])
    prog, work = os.path.join(home, "prog"), os.path.join(home, "work")
    for source, copy in (("vorn", "signal.exe"), ("vorn.pas", "signal.inc"), ("vorn.pas", "signal.pas")):
        if not filecmp.cmp(os.path.join(prog, source), os.path.join(work, copy), shallow=False):
            q.fail("%s is no copy of %s" % (copy, source))


def main():
    with q.Road("mouseqv", ["config.tps", "prog/Mouse_qv", "prog/command", "prog/qv_window.so", "prog/vorn",
                            "prog/vorn.pas", "bgi/litt.chr"], display=True) as r:
        term, display = r.term, r.display
        term.start(r.home, "prog/Mouse_qv")
        set_up(term)
        wid = display.window()
        if wid is None:
            q.fail("the canvas opened no window", term.text())
        draw(term, display, wid, r.work)
        display.press_close(wid)
        term.wait_for(["exit-code=0"])
        if not display.gone():
            q.fail("the window stayed after the editor ended", term.text())
    check_files(r.home)
    print("PASS: pictures in " + r.work)


if __name__ == "__main__":
    main()
