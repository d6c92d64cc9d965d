#!/usr/bin/env python3
"""The graph window on samples it cannot analyse or read back, as students
meet them: QV_5 in a tmux terminal with its SDL window on an Xvfb display and
a stand-in editor first in PATH. A model of 1E4000 cos: the spectrum panel
draws no line and says that the values are too large to analyse. A cosine
whose signal.dat is moved away while the upper-frequency menu waits: the
panel says that the file was not read and that the samples are the plot's,
the cursors go on, the window closes as usual, QV_5 goes on and a Ta item
writes the file again. The window's pictures (F12) stay in the work
directory for a look.

Usage: samples_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) when
Xvfb, xdotool or tmux is missing, or a part of the installation."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402

HUGE = """{ near the limit of the type }
function SIGNALF(t: extended): extended;
begin
  SIGNALF := 1E4000 * cos(2 * pi * 3 * t / TA);
end;
"""

MAIN = ["function  signal.inc", "Help", "Quit"]


def main():
    with q.Road("qvsamples", ["config.tps", "prog/QV_5", "prog/command", "prog/color.qv", "tp/tpc",
                              "bgi/litt.chr", "models/signal.pas", "models/demo.dat"], display=True,
                editor=True) as r:
        run(r.term, r.display, r.home, r.ready)


def edit(term, ready, model, first_line):
    q.edit(term, ready, model)
    term.wait_for(MAIN + [first_line], absent=["----------- error"])
    term.children_done()


class Panel:
    """The spectrum panel of a picture in the logical 640 x 350 layout."""

    def __init__(self, pic):
        self.pic = pic
        self.kkx, self.kky = (pic.width - 1) / 640, (pic.height - 1) / 350

    def count(self, colour, x0, x1, y0, y1):
        """Pixels of the colour in the logical box."""
        gx = lambda x: q.pc_round(x * self.kkx)  # noqa: E731
        gy = lambda y: q.pc_round(y * self.kky)  # noqa: E731
        return sum(1 for x in range(gx(x0), gx(x1) + 1) for y in range(gy(y0), gy(y1) + 1)
                   if self.pic.at(x, y) == colour)


def spectrum(term, display, work):
    """Graph, Y, the 5 kHz upper frequency; the window's id."""
    term.keys("G")
    wid = display.window()
    if wid is None:
        q.fail("Graph opened no window", term.text())
    display.keys(wid, "y")
    return wid


def close(term, display, wid):
    display.keys(wid, "Return", "Down", "Return")
    if not display.gone():
        q.fail("the window stayed open after \"меню \"")
    return term.wait_for(MAIN, absent=["exit-code"])


def run(term, display, home, ready):
    work = os.path.join(home, "work")
    dat = os.path.join(work, "signal.dat")
    with open(os.path.join(home, "prog", "color.qv"), "rb") as f:
        sets = [[c - ord("a") for c in line[:9]] for line in f.read().split(b"\n")[:4]]
    text, line = q.VGA[sets[1][8]], q.VGA[sets[1][3]]
    term.start_qv5(home)

    # 1E4000 cos: no line, and the word where the lines would stand.
    edit(term, ready, HUGE, "{ near the limit of the type }")
    wid = spectrum(term, display, work)
    display.keys(wid, "Up", "Up", "Up", "Up", "Up", "Return")
    _, pic = display.picture(wid, work)
    panel = Panel(pic)
    if panel.count(line, 345, 630, 79, 178) > 0:
        q.fail("the spectrum of values too large to analyse shows lines")
    if panel.count(text, 332, 630, 100, 122) < 100:
        q.fail("the spectrum panel does not say why it shows no line")
    close(term, display, wid)

    # A cosine whose sample file goes away while the window is open.
    edit(term, ready, q.COSINE, "{ three cycles }")
    wid = spectrum(term, display, work)
    display.keys(wid, "Up", "Up", "Up", "Up", "Up")
    away = dat + ".away"
    os.rename(dat, away)
    display.keys(wid, "Return")
    display.keys(wid, *(["Right"] * 10))
    _, pic = display.picture(wid, work)
    panel = Panel(pic)
    if panel.count(text, 332, 630, 48, 70) < 100:
        q.fail("the spectrum panel does not say that signal.dat was not read back")
    if panel.count(line, 360, 370, 90, 178) == 0:
        q.fail("the spectrum of the plotted samples is not drawn")
    screen = close(term, display, wid)
    if "exit-code" in screen or "Runtime error" in screen:
        q.fail("QV_5 ended when the sample file could not be read back", screen)
    os.remove(away)

    # The session goes on: a Ta item runs the model, which writes the file again.
    term.keys("T", "2")
    term.wait_until(lambda _: os.path.exists(dat) and q.read_samples(dat)[0] == 2.0, "signal.dat for 2 ms")
    term.quit_qv5()
    print("PASS: the window's pictures are in " + work)


if __name__ == "__main__":
    main()
