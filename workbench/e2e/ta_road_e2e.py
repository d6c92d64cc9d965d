#!/usr/bin/env python3
"""The Ta road of QV_5 in a tmux terminal with its graph window on an Xvfb
display: a model whose frequency is in kilohertz, cos(2 pi 1.0 t), written by
a stand-in editor first in PATH and built with the real compiler at the demo's
10 ms; then the Ta item 5 ms and Graph, the Ta item 2 ms and Graph. Each time
the spectrum (Fв 5 kHz) holds its one line at 1 kHz, logical column 400
whatever Ta, and none where the samples of the previous Ta would put it (2 kHz
after 10 ms, 2.5 kHz after 5 ms). The window's pictures stay in the work
directory for a look.

Usage: ta_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) when Xvfb,
xdotool or tmux is missing, or a part of the installation."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402

KILOHERTZ = """{ One kilohertz, whatever Ta. }
function SIGNALF(t: extended): extended;
begin
  SIGNALF := cos(2 * pi * 1.0 * t);
end;
"""
FV = 5.12  # the lowest upper frequency, "  5 [ кHz ]"


def main():
    with q.Road("qvtaroad", ["config.tps", "prog/QV_5", "prog/command", "tp/tpc", "bgi/litt.chr",
                             "models/signal.pas", "models/demo.dat"], display=True, editor=True) as r:
        with open(r.ready, "w") as f:
            f.write(KILOHERTZ)
        run(r.term, r.display, r.home)


def line_columns(pic, colour):
    """The logical columns 300 ... 630 that hold a pixel of the colour in the
    spectrum's amplitude half (logical rows 79 ... 178)."""
    kkx, kky = (pic.width - 1) / 640, (pic.height - 1) / 350
    y1, y2 = q.pc_round(79 * kky), q.pc_round(178 * kky)
    return [c for c in range(300, 631)
            if any(pic.at(q.pc_round(c * kkx), y) == colour for y in range(y1, y2 + 1))]


def spectrum_lines(term, display, work, line_colour):
    """Graph, Y, Fв 5 kHz: the columns of the spectrum's lines; then "меню "."""
    term.keys("G")
    wid = display.window()
    if wid is None:
        q.fail("Graph opened no window", term.text())
    display.picture(wid, work)  # the time plot, for a look; the window now takes keys
    display.keys(wid, "y")
    display.keys(wid, "Up", "Up", "Up", "Up", "Up", "Return")
    _, pic = display.picture(wid, work)
    display.keys(wid, "Return", "Return")  # the measuring ends; "меню " is highlighted
    if not display.gone():
        q.fail("the graph window stayed open after \"меню \"")
    return line_columns(pic, line_colour)


def run(term, display, home):
    work = os.path.join(home, "work")
    dat = os.path.join(work, "signal.dat")
    with open(os.path.join(home, "prog", "color.qv"), "rb") as f:
        line_colour = q.VGA[f.read().split(b"\n")[1][3] - ord("a")]  # COLOR2.G1
    term.start_qv5(home)

    term.keys("E")
    term.wait_for(["One kilohertz, whatever Ta", "Ta = 10.00 [ms]"], absent=["----------- error"])
    previous = 10.0
    for ta in (5.0, 2.0):
        term.keys("T", "%d" % ta)
        term.wait_until(lambda s: "20 [ms]" not in s and s.split("\n")[22][17:21] == "%4.2f" % ta,
                        "the Ta field %4.2f" % ta)
        term.wait_until(lambda _: q.read_samples(dat)[0] == ta, "signal.dat for %g ms" % ta)
        want = q.pc_round(350 + 1.0 * ta * 256 / (FV * ta))  # line 1 + f Ta at (k - 1) xs + 350
        stale = q.pc_round(350 + 1.0 * previous * 256 / (FV * ta))
        got = spectrum_lines(term, display, work, line_colour)
        if got != [want]:
            q.fail("Ta = %g ms: spectrum lines at columns %s, not only at the 1 kHz column %d%s"
                   % (ta, got, want, " (the previous Ta's samples)" if stale in got else ""))
        term.wait_for(["function  signal.inc", "Ta = %4.2f [ms]" % ta])
        previous = ta
    term.quit_qv5()
    print("PASS: the window's pictures are in " + work)


if __name__ == "__main__":
    main()
