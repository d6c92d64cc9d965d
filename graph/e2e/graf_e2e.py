#!/usr/bin/env python3
"""The graph window end to end: QV_5 in a tmux terminal with its SDL window
on an Xvfb display, on the start-up model (the AM tone: a carrier of 20 cycles
over Ta = 10 ms with side tones at 18 and 22). Graph, a refused key, Y, the
5 kHz upper frequency, the cursors, Enter, another pass, "меню " and back to
the main screen. The window's own pictures (F12) are read back and checked
where the logical layout puts the trace, the spectral lines and the cursors;
the terminal's help row names each; they stay in the work directory for a
look.

Usage: graf_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) when Xvfb,
xdotool or tmux is missing, or a part of the installation."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402


def main():
    with q.Road("grafe2e", ["config.tps", "prog/QV_5", "prog/command", "bgi/litt.chr", "models/demo.dat"],
                display=True) as r:
        run(r.term, r.display, r.home)


def column_has(pic, x, y1, y2, colour):
    """How many pixels of column x from row y1 to y2 have the colour."""
    return sum(1 for y in range(y1, y2 + 1) if pic.at(x, y) == colour)


def run(term, display, home):
    work = os.path.join(home, "work")
    sets = q.colour_sets(home)
    col1, col2, col3 = sets[0], sets[1], sets[2]
    BK, GR, FR, G1, LL = 0, 1, 2, 3, 6
    term.start_qv5(home)
    term.keys("G")
    wid = display.window()
    if wid is None:
        q.fail("no window titled QV-5 appeared", term.text())

    path, plot = display.picture(wid, work)
    at = q.Layout(plot)
    # The terminal's help row names the picture, outside the picture itself.
    said = term.wait_until(lambda s: os.path.basename(path) in s.split("\n")[24], "the picture's name on the help row")
    if "Картинка окна записана: " not in said.split("\n")[24]:
        q.fail("the help row does not say that the picture was written", said)
    # The time panel: its fill, and the trace crossing the axis row 175 + 5.
    if plot.at(at.gx(160), at.gy(60)) not in (q.VGA[col1[GR]], q.VGA[col1[G1]]):
        q.fail("the time panel is not filled with its colour")
    axis_row = at.gy(175) + at.gy(5)
    trace = sum(1 for x in range(at.gx(10), at.gx(310)) for y in range(axis_row - 80, axis_row + 80)
                if plot.at(x, y) == q.VGA[col1[G1]])
    if trace < 500:
        q.fail("the time plot shows almost no trace (%d pixels)" % trace)

    display.keys(wid, "x")  # refused with a tone; the question stays
    display.keys(wid, "y")
    display.keys(wid, "Up", "Up", "Up", "Up", "Up", "Return")  # "  5 [ кHz ]": Fв = 5.12, xs = 5
    _, spectrum = display.picture(wid, work)
    # Line k + 1 (k / Ta kHz) stands at column 350 + 5k and rises from the
    # amplitude axis (row 179) by h logical units: the tallest line, the
    # carrier (k = 20, amplitude 2), by GY(100); the side tones (k = 18, 22,
    # amplitude 0.8) by 0.4 of that; between them nothing.
    line = q.VGA[col2[G1]]
    tall = at.gy(100)
    low = q.pc_round(0.4 * tall)

    def rows_of(h):
        return at.gy(179) - at.gy(179 - h)

    carrier = column_has(spectrum, at.gx(450), at.gy(179 - tall), at.gy(179) - 1, line)
    side = [column_has(spectrum, at.gx(c), at.gy(179 - low), at.gy(179) - 1, line) for c in (440, 460)]
    above = [column_has(spectrum, at.gx(c), at.gy(40), at.gy(179 - low) - 3, line) for c in (440, 460)]
    empty = [column_has(spectrum, at.gx(c), at.gy(60), at.gy(179) - 2, line) for c in (445, 455, 500)]
    if carrier < rows_of(tall) - 1:
        q.fail("the carrier's line at column %d is %d rows high, not %d" % (at.gx(450), carrier, rows_of(tall)))
    if min(side) < rows_of(low) - 1 or max(above) > 0:
        q.fail("the side tones' lines are not %d rows high: %s, %s above" % (rows_of(low), side, above))
    if max(empty) > 0:
        q.fail("lines stand where the spectrum has none: %s" % empty)

    # Cursors: the time cursor 40 columns right, the spectrum cursor 60 rows down.
    display.keys(wid, *(["Right"] * 40 + ["Down"] * 60), pause=0.01)
    _, cursors = display.picture(wid, work)
    cursor = q.VGA[col3[LL]]
    if column_has(cursors, 3 + 40, at.gy(40), at.gy(300), cursor) < at.gy(300) - at.gy(40) - 20:
        q.fail("the time cursor is not at column 43")
    row = q.pc_round(40 * (cursors.height - 1) / 349) + 60
    if sum(1 for x in range(at.gx(345), at.gx(620)) if cursors.at(x, row) == cursor) < at.gx(200):
        q.fail("the spectrum cursor is not at row %d" % row)

    display.keys(wid, "Return")
    _, end_menu = display.picture(wid, work)
    if end_menu.at(at.gx(500), at.gy(150)) != q.VGA[col1[BK]]:
        q.fail("the end menu does not stand on a cleared right half")
    # "изменить Fв " for another pass at 250 kHz, then "меню ".
    display.keys(wid, "Up", "Return", "Return")
    _, again = display.picture(wid, work)
    if column_has(again, 3 + 40, at.gy(40), at.gy(300), cursor) < at.gy(300) - at.gy(40) - 20:
        q.fail("the time cursor lost its column on the second pass")
    display.keys(wid, "Return", "Down", "Return")
    if not display.gone():
        q.fail("the window stayed open after \"меню \"")
    term.wait_for(["function  signal.inc", "Graph", "Quit"])
    term.quit_qv5()
    print("PASS: pictures in " + work)


if __name__ == "__main__":
    main()
