#!/usr/bin/env python3
"""The Edit road of QV_5 in a real terminal under tmux, with a stand-in editor
first in PATH that writes the model the test has put ready: a model with a
typo (its compiler line in the error window; Graph, a Ta item and a Unit item
then do nothing), a good model (its source shown, its samples loaded), the Ta
items rerunning it, and a model that divides by zero (its run-time error, the
previous samples kept); and the next start, the demo again with the edited
model kept in the history.

QV_5 runs without DISPLAY, so a graph window that opened by mistake would end
the program.

Usage: edit_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) when
tmux or a part of the installation is missing."""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402

TYPO = """function SIGNALF(t: extended): extended;
begin
  SIGNALF := coz(2 * pi * 3 * t / TA);
end;
"""
# Where the compiler must point: line 3, the column of "coz".
TYPO_AT = "signal.inc(3,%d)" % (TYPO.split("\n")[2].index("coz") + 1)

COSINE = """{ Three cycles of a cosine over Ta. }
function SIGNALF(t: extended): extended;
begin
  SIGNALF := cos(2 * pi * 3 * t / TA);
end;
"""

# Sample 257 stands at t = 256 * Ta / 512 = Ta / 2 exactly.
DIVIDES_BY_ZERO = """{ A pole in the middle of the time axis. }
function SIGNALF(t: extended): extended;
begin
  SIGNALF := 1 / (t - TA / 2);
end;
"""


def main():
    with q.Road("qvedit", ["config.tps", "prog/QV_5", "prog/command", "tp/tpc", "models/signal.pas",
                           "models/demo.exe", "models/demo.dat"], editor=True) as r:
        run(r.term, r.home, r.out, r.ready)


def screen_outside_menu(screen):
    """Rows 1 to 24, columns 1 to 60, without the Fc field (row 24)."""
    return [r[:60] for r in screen.split("\n")[:23]]


def check_cosine(path, ta):
    got_ta, samples, mx, mn, mn2 = q.read_samples(path)
    if got_ta != ta:
        q.fail("signal.dat holds Ta = %r, not %r" % (got_ta, ta))
    # t_i = (i - 1) Ta / 512, so the model gives cos(2 pi 3 (i - 1) / 512).
    want = [math.cos(2 * math.pi * 3 * i / 512) for i in range(512)]
    bad = [(i + 1, s, w) for i, (s, w) in enumerate(zip(samples, want)) if abs(s - w) > 1e-12]
    if bad:
        q.fail("samples differ from the cosine (number, got, want): %r" % bad[:5])
    if abs(mx - max(want)) > 1e-12 or abs(mn - min(want)) > 1e-12 or mn2 != mn:
        q.fail("bounds %r %r %r are not those of the cosine" % (mx, mn, mn2))


def ta_field(term, value):
    """Waits until the Ta field (row 23 from column 18) reads value with the
    submenu gone. Only the field's cells are written in place: what stood
    after them stays from the last rebuild."""
    return term.wait_until(lambda s: "20 [ms]" not in s and s.split("\n")[22][17:17 + len(value)] == value,
                           "Ta field " + value)


def wait_for_file(path, test, what, term, seconds=10):
    term.wait_until(lambda _: os.path.exists(path) and test(), what, seconds)


def run(term, home, out, ready):
    work = os.path.join(home, "work")
    dat = os.path.join(work, "signal.dat")
    term.start_qv5(home)
    with open(dat, "rb") as f:
        demo_samples = f.read()

    # A typo: the error window shows the compiler's line with its place in
    # signal.inc, and the editor got the work directory's file as a Linux path.
    q.edit(term, ready, TYPO)
    screen = term.wait_for(["----------- error", TYPO_AT, "coz"])
    rows = screen.split("\n")
    if not any(TYPO_AT in r[1:60] for r in rows[17:21]):
        q.fail("the compiler's line is not inside the error window (rows 18 to 21)", screen)
    if not any("----------- error ---------------" in r for r in rows[17:21]):
        q.fail("the error heading is not in the error window", screen)
    if not q.shows_source(screen, os.path.join(work, "signal.inc")) and "SIGNALF := coz" not in screen:
        q.fail("the source window does not show the edited model", screen)
    with open(os.path.join(out, "ne.args")) as f:
        if f.read().strip() != os.path.join(work, "signal.inc"):
            q.fail("the editor was not given the work directory's signal.inc as a Linux path")

    # Graph, a Ta item and a Unit item do nothing; an Fc item afterwards still
    # works, and its field shows that every key before it has been taken.
    before = screen_outside_menu(screen)
    term.keys("G")
    term.keys("T", "2")
    term.keys("U", "I")
    term.keys("F", "2")
    screen = term.wait_until(lambda s: "24/Ta" not in s and "Fc = 2.400 [kHz]" in s, "the 24/Ta field")
    if "exit-code" in screen:
        q.fail("QV_5 ended: a guarded command ran while the build had failed", screen)
    if screen_outside_menu(screen) != before:
        q.fail("a guarded command changed the screen", screen)
    with open(dat, "rb") as f:
        if f.read() != demo_samples:
            q.fail("a guarded command changed signal.dat")

    # A good model: no error window, its source shown, its samples loaded.
    q.edit(term, ready, COSINE)
    screen = term.wait_for(["Three cycles of a cosine over Ta", "SIGNALF := cos(2 * pi * 3 * t / TA);"],
                           absent=["----------- error"])
    if not q.shows_source(screen, os.path.join(work, "signal.inc")):
        q.fail("the source window does not show the new model", screen)
    if "Ta = 10.00 [ms]" not in screen:
        q.fail("the Ta field does not show the demo's 10 ms", screen)
    check_cosine(dat, 10.0)

    # The Ta items rerun the model with their time: 2 ms, then 10 ms from the
    # highlight the 2 ms item keeps (the screen is not rebuilt between).
    term.keys("T", "2")
    ta_field(term, "2.00")
    wait_for_file(dat, lambda: q.read_samples(dat)[0] == 2.0, "signal.dat for 2 ms", term)
    check_cosine(dat, 2.0)
    term.keys("T")
    term.wait_for(["10 [ms]"])
    term.keys("Down", "Down", "Enter")
    ta_field(term, "10.00")
    wait_for_file(dat, lambda: q.read_samples(dat)[0] == 10.0, "signal.dat for 10 ms", term)
    check_cosine(dat, 10.0)
    with open(dat, "rb") as f:
        cosine_samples = f.read()

    # A model that divides by zero: its run-time error line, the workbench's
    # line about the previous samples, a key; signal.dat as it was.
    q.edit(term, ready, DIVIDES_BY_ZERO)
    screen = term.wait_for(["Runtime error 200", "показаны прежние отсчёты"])
    rows = screen.split("\n")
    error_row = next(i for i, r in enumerate(rows) if "Runtime error 200" in r)
    if not any("показаны прежние отсчёты" in r for r in rows[error_row:]):
        q.fail("the workbench's line does not follow the model's", screen)
    with open(dat, "rb") as f:
        if f.read() != cosine_samples:
            q.fail("the failed run changed signal.dat")
    term.keys("Space")
    screen = term.wait_for(["A pole in the middle of the time axis", "Ta = 10.00 [ms]"],
                           absent=["Runtime error 200", "----------- error"])
    with open(dat, "rb") as f:
        if f.read() != cosine_samples:
            q.fail("signal.dat changed after the failed run")

    term.quit_qv5()

    # The next start begins with the demo again, the edited model kept aside
    # where the start's erase does not reach it.
    with open(os.path.join(work, "signal.inc"), "rb") as f:
        edited = f.read()
    screen = term.start_qv5(home)
    if "A pole in the middle of the time axis" in screen:
        q.fail("the start did not put the demo in place of the edited model", screen)
    history = os.path.join(work, "history")
    newest = max(os.listdir(history)) if os.path.isdir(history) else None
    if newest is None:
        q.fail("the start kept nothing in the history", screen)
    with open(os.path.join(history, newest, "signal.inc"), "rb") as f:
        if f.read() != edited:
            q.fail("the start did not keep the edited model in the history")
    term.quit_qv5()
    print("PASS")


if __name__ == "__main__":
    main()
