#!/usr/bin/env python3
"""A drawing whose samples cannot be written: QV_5 in a tmux terminal with the
drawing editor's window on an Xvfb display. Load, "Mouse", the drawing road's
set-up and ramp; while the pen draws, a directory takes the place of
signal.dat. At the end the canvas says that the drawing was not written and
that the model stays as it was; vorn is not installed, and back in QV_5 the
main screen shows the model of before, whose files are untouched.

Usage: drawing_not_written_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77
(skipped) when Xvfb, xdotool or tmux is missing, or a part of the
installation."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvtmux as q  # noqa: E402
import drawing_road_e2e as drawing  # noqa: E402


def main():
    with q.Road("qvnotwritten", ["config.tps", "prog/QV_5", "prog/Mouse_qv", "prog/command", "prog/vorn",
                                 "prog/vorn.pas", "bgi/litt.chr", "models/signal.pas", "models/demo.dat"],
                display=True) as r:
        run(r.term, r.display, r.home)


def run(term, display, home):
    work = os.path.join(home, "work")
    dat = os.path.join(work, "signal.dat")
    term.start_qv5(home)
    before = q.model_files(work, ("inc", "pas", "exe"))

    term.keys("L")
    term.wait_for(["Page Up", "Mouse", "Page Down"])
    term.keys("M")
    drawing.setup(term)
    wid = display.window()
    if wid is None:
        q.fail("the drawing editor's window never opened", term.text())
    os.remove(dat)
    os.mkdir(dat)
    term.keys(*(["Up"] * drawing.UPS + ["Right"] * (drawing.STEPS - drawing.UPS)))
    drawing.wait_for_dialogue(display, wid, work)
    display.keys(wid, "space")  # the drawing ends

    # The closing message, with the line above it in light red on a black
    # strip across the canvas (logical rows 300 to 334).
    said = False
    for _ in range(20):
        _, pic = display.picture(wid, work)
        kkx, kky = (pic.width - 1) / 640, (pic.height - 1) / 350
        red = sum(1 for x in range(q.pc_round(62 * kkx), q.pc_round(560 * kkx))
                  for y in range(q.pc_round(304 * kky), q.pc_round(330 * kky)) if pic.at(x, y) == q.VGA[12])
        if red > 200:
            said = True
            break
    if not said:
        q.fail("the canvas does not say that the drawing was not written")
    term.keys("Space")
    if not display.gone():
        q.fail("the drawing editor's window stayed open")

    screen = term.wait_for(["function  signal.inc", "Help", "Quit", "Справка по программе ."],
                           absent=["Page Down"])
    if not q.shows_source(screen, os.path.join(home, "models", "demo.inc")):
        q.fail("the main screen does not show the model of before", screen)
    if q.model_files(work, ("inc", "pas", "exe")) != before:
        q.fail("vorn was installed over the model although the drawing was not written")
    if not os.path.isdir(dat):
        q.fail("something was written in place of signal.dat")
    os.rmdir(dat)
    term.quit_qv5()
    print("PASS: the window's pictures are in " + work)


if __name__ == "__main__":
    main()
