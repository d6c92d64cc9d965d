#!/usr/bin/env python3
"""The library road of QV_5 in a real terminal under tmux: Load with the ten
shipped models (Page Down stays on page 0), then with a catalogue grown to
fifteen names (page 1 holds names 11 to 15), a pick from page 1 whose source
and samples become the current model, and Help: the viewer, a page down, and
Esc back to a rebuilt main screen.

Usage: library_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) when
tmux or a part of the installation is missing."""

import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402

# Five more model sets, each a copy of a shipped one under a new name; the
# third gets a source of its own so that the pick can be told apart.
MORE = [("cosine_b", "cosine"), ("gauss_b", "gauss"), ("ramp_b", "step"), ("sinc_b", "sinc"),
        ("step_b", "step")]
PICKED = "ramp_b"
PICKED_SOURCE = """{ A ramp from -1 to 1 over Ta, for the library test. }
function SIGNALF(t: extended): extended;
begin
  SIGNALF := 2 * t / TA - 1;
end;
"""


def main():
    with q.Road("qvlibrary", ["config.tps", "prog/QV_5", "prog/command", "prog/look", "prog/help.ctx",
                              "models/infor.mod", "models/signal.pas", "models/demo.dat"]) as r:
        run(r.term, r.home)


def catalogue(home):
    with open(os.path.join(home, "models", "infor.mod"), "rb") as f:
        return [l.rstrip("\r") for l in f.read().decode().split("\n") if l.rstrip("\r")]


def menu_items(screen):
    """The browser's box (from column 62): the texts between its frame bars."""
    items = []
    for row in screen.split("\n")[1:24]:
        box = row[61:]
        if box.startswith("║") and box.count("║") >= 2:
            items.append(box[1:box.index("║", 1)].rstrip())
    return items


def wait_for_page(term, names):
    """Waits for the browser showing these ten names (blanks for none)."""
    want = ["Page Up"] + names + [""] * (10 - len(names)) + ["Mouse", "Page Down"]
    return term.wait_until(lambda s: menu_items(s) == want, "the browser with " + repr(names))


def page_down(term):
    term.keys("End", "Enter")  # each pass starts on "Page Up"


def add_models(home):
    models = os.path.join(home, "models")
    for name, like in MORE:
        for ext in ("inc", "exe", "dat"):
            shutil.copy2(os.path.join(models, like + "." + ext), os.path.join(models, name + "." + ext))
    with open(os.path.join(models, PICKED + ".inc"), "w", newline="\r\n") as f:
        f.write(PICKED_SOURCE)
    with open(os.path.join(models, "infor.mod"), "ab") as f:
        f.write(b"".join(n.encode() + b"\r\n" for n, _ in MORE))


def run(term, home):
    models = os.path.join(home, "models")
    work = os.path.join(home, "work")
    term.start_qv5(home)

    # The ten shipped names fill page 0; Page Down stays there.
    shipped = catalogue(home)
    if len(shipped) != 10:
        q.skip("the shipped catalogue holds %d names, not ten" % len(shipped))
    term.keys("L")
    wait_for_page(term, shipped)
    page_down(term)
    wait_for_page(term, shipped)
    term.keys("Escape")
    term.wait_for(["Help", "Quit"], absent=["Page Down"])

    # Fifteen names: page 1 holds the last five, and Page Down stays there.
    add_models(home)
    term.keys("L")
    wait_for_page(term, shipped)
    page_down(term)
    wait_for_page(term, [n for n, _ in MORE])
    page_down(term)
    wait_for_page(term, [n for n, _ in MORE])
    term.keys("Enter")  # "Page Up"
    wait_for_page(term, shipped)
    page_down(term)
    wait_for_page(term, [n for n, _ in MORE])

    # The third name of page 1: its source on the main screen, its set as the
    # current model, the library's frame again beside it.
    term.keys(*(["Down"] * (1 + [n for n, _ in MORE].index(PICKED))), "Enter")
    screen = term.wait_for(["A ramp from -1 to 1 over Ta", "Help", "Quit"], absent=["Page Down"])
    if not q.shows_source(screen, os.path.join(models, PICKED + ".inc")):
        q.fail("the source window does not show " + PICKED + ".inc", screen)
    for ext in ("inc", "exe", "dat"):
        with open(os.path.join(models, PICKED + "." + ext), "rb") as a, \
                open(os.path.join(work, "signal." + ext), "rb") as b:
            if a.read() != b.read():
                q.fail("work/signal.%s is not a copy of %s.%s" % (ext, PICKED, ext))
    with open(os.path.join(models, "signal.pas"), "rb") as a, open(os.path.join(work, "signal.pas"), "rb") as b:
        if a.read() != b.read():
            q.fail("work/signal.pas is not the library's frame")
    ta = q.read_samples(os.path.join(work, "signal.dat"))[0]
    if "Ta = %4.2f [ms]" % ta not in screen:
        q.fail("the Ta field does not show the picked model's %g ms" % ta, screen)

    # Help: the viewer from the start of help.ctx, a page further on PgDn,
    # and Esc back to a main screen rebuilt from the video mode up.
    with open(os.path.join(home, "prog", "help.ctx"), "rb") as f:
        help_lines = [l.rstrip("\r").rstrip()[:80].rstrip() for l in f.read().decode().split("\n")]
    term.keys("H")
    screen = term.wait_for(["Справка"], absent=["function  signal.inc"])
    first = help_offset(screen, help_lines)
    if first != 0:
        q.fail("the viewer does not open at the start of help.ctx", screen)
    term.keys("PgDn")
    screen = term.wait_until(lambda s: help_offset(s, help_lines) not in (None, 0), "a page further")
    page = help_offset(screen, help_lines)
    if page != len(text_rows(screen)):
        q.fail("PgDn moved %d lines, not a page of %d" % (page, len(text_rows(screen))), screen)
    term.keys("Escape")
    screen = term.wait_for(["Ферулан", "function  signal.inc", "A ramp from -1 to 1 over Ta", "Help", "Quit"],
                           absent=["Справка  "])
    if "Ферулан" not in screen.split("\n")[0]:
        q.fail("the header row was not redrawn", screen)
    term.quit_qv5()
    print("PASS")


def text_rows(screen):
    """The viewer's rows between its header (row 1) and its key hint (row 25)."""
    return [r.rstrip() for r in screen.split("\n")[1:24]]


def help_offset(screen, lines):
    """The line of help.ctx that the viewer's first text row shows, found by
    matching the whole block of rows; None if none fits."""
    block = text_rows(screen)
    for k in range(len(lines)):
        want = lines[k:k + len(block)]
        if len(want) < len(block):
            want = want + [""] * (len(block) - len(want))
        if want == block:
            return k
    return None


if __name__ == "__main__":
    main()
