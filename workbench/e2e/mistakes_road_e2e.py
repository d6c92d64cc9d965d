#!/usr/bin/env python3
"""The mistakes a student makes on the Edit road, in a real terminal under
tmux, with a stand-in editor first in PATH that writes the model the test has
put ready: a formula without its function, as in Octave (the error window
gives the function's form with that formula); a typo in a short model (the
compiler's line is also said as the row of the source window that shows it);
a model that never ends (the help row says it runs and that Ctrl+C stops it;
after Ctrl+C the stop is said as such, and the main screen marks the samples
as those of the model before); a good model (the mark goes); and the compile
command missing (a failed build with the interpreter's complaint in the error
window, the old program not run).

QV_5 runs without DISPLAY, so a graph window that opened by mistake would end
the road at once.

Usage: mistakes_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) when
tmux or a part of the installation is missing."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402

OCTAVE = "SIGNALF := cos(2*pi*3*t/TA);\n"

TYPO = """{ a typo }
function SIGNALF(t: extended): extended;
begin
  SIGNALF := coz(2 * pi * 3 * t / TA);
end;
"""

NEVER_ENDS = """{ never ends }
function SIGNALF(t: extended): extended;
var i: longint;
begin
  i := 0;
  while true do i := i + 1;
  SIGNALF := i;
end;
"""

MARK = "показаны отсчёты прежней модели"


def main():
    with q.Road("qvmistakes", ["config.tps", "prog/QV_5", "prog/command", "tp/tpc", "models/signal.pas",
                               "models/demo.exe", "models/demo.dat"], editor=True) as r:
        run(r.term, r.home, r.ready)


def error_rows(screen):
    """The error window's four rows (screen rows 18 to 21, columns 2 to 60)."""
    return [r[1:60].rstrip() for r in screen.split("\n")[17:21]]


def samples_of(dat):
    with open(dat, "rb") as f:
        return f.read()


def run(term, home, ready):
    work = os.path.join(home, "work")
    dat = os.path.join(work, "signal.dat")
    term.start_qv5(home)
    demo = samples_of(dat)

    # A formula alone: one sentence, and the function's form around it, all
    # in the error window's rows.
    q.edit(term, ready, OCTAVE)
    screen = term.wait_for(["модель - это функция:", "begin SIGNALF := cos(2*pi*3*t/TA); end;"])
    rows = error_rows(screen)
    for want in (" Error signal.inc Error: модель - это функция:", "function SIGNALF(t: extended): extended;",
                 "begin SIGNALF := cos(2*pi*3*t/TA); end;"):
        if want not in rows:
            q.fail("the error window lacks the row %r" % want, screen)

    # A typo on line 4 of a short model, which the window shows on its row 5
    # (screen row 7): the listing says both.
    q.edit(term, ready, TYPO)
    screen = term.wait_for(["signal.inc(4,14) [в окне строка 5] Error:"])
    if "SIGNALF := coz" not in screen.split("\n")[6]:
        q.fail("row 5 of the source window does not hold the line the listing names", screen)

    # A model that never ends: the help row says so after a second; Ctrl+C
    # stops it and the stop is said; the samples stay and are marked.
    q.edit(term, ready, NEVER_ENDS)
    screen = term.wait_until(lambda s: "Модель считает отсчёты... Остановить её: Ctrl+C" in s.split("\n")[24],
                             "the help row of a long run")
    time.sleep(0.3)
    term.keys("C-c")
    term.wait_for(["Модель остановлена клавишами Ctrl+C: показаны прежние отсчёты"])
    term.keys("Space")
    screen = term.wait_for(["{ never ends }", MARK], absent=["Модель остановлена"])
    if MARK not in screen.split("\n")[20]:
        q.fail("the mark is not on the source window's bottom line", screen)
    if samples_of(dat) != demo:
        q.fail("the stopped model changed signal.dat")

    # A good model: its samples, and no mark.
    q.edit(term, ready, q.COSINE)
    screen = term.wait_for(["{ three cycles }"], absent=[MARK, "----------- error"])
    cosine = samples_of(dat)
    if cosine == demo:
        q.fail("the good model wrote no samples")

    # The compile command gone: a failed build whose listing is the
    # interpreter's complaint, and the old program is not run.
    tpc = os.path.join(home, "tp", "tpc")
    os.rename(tpc, tpc + ".away")
    try:
        q.edit(term, ready, NEVER_ENDS)
        screen = term.wait_for(["----------- error", "Bad command or file name"])
        if not any("Bad command or file name" in r for r in error_rows(screen)):
            q.fail("the interpreter's complaint is not in the error window", screen)
    finally:
        os.rename(tpc + ".away", tpc)
    term.children_done()
    if samples_of(dat) != cosine:
        q.fail("the old program ran although nothing was built")
    term.quit_qv5()
    print("PASS")


if __name__ == "__main__":
    main()
