#!/usr/bin/env python3
"""The road of the student's own models in a real terminal under tmux, with a
stand-in editor first in PATH that writes the model the test has put ready:
an own model, replaced by a library model through Load, is in the history
after a restart, listed in Load after the catalogue's names as "Моя", and
comes back whole with "Вернуть"; an Edit keeps it once, not twice; the next
start keeps the edited model and says so on the title screen; "Удалить"
takes an entry out of the history with the browser still open.

Usage: history_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) when
tmux or a part of the installation is missing."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402

MINE = """{ Mine: 3.5 cycles }
function SIGNALF(t: extended): extended;
begin
  SIGNALF := 1.5 * cos(2 * pi * 3.5 * t / TA);
end;
"""
SECOND = """{ Second of mine: a ramp }
function SIGNALF(t: extended): extended;
begin
  SIGNALF := t / TA;
end;
"""


def main():
    with q.Road("qvhistory", ["config.tps", "prog/QV_5", "prog/command", "tp/tpc", "models/signal.pas",
                              "models/infor.mod", "models/cosine.inc", "models/demo.dat"], editor=True) as r:
        run(r.term, r.home, r.ready)


def entries(work):
    history = os.path.join(work, "history")
    return sorted(n for n in os.listdir(history) if not n.startswith(".")) if os.path.isdir(history) else []


def edit(term, ready, model, title):
    q.edit(term, ready, model)
    return term.wait_for([title, "Ta = 10.00 [ms]", "Help", "Quit"], seconds=30, absent=["----------- error"])


def run(term, home, ready):
    work = os.path.join(home, "work")
    term.start_qv5(home)
    edit(term, ready, MINE, "Mine: 3.5 cycles")
    mine = q.model_files(work)

    # Load replaces it with a library model: kept first, whole.
    term.keys("L")
    term.wait_for(["Page Up", "cosine", "Page Down"])
    term.keys("c")
    term.wait_for(["Help", "Quit"], absent=["Page Down", "Mine: 3.5 cycles"])
    kept = entries(work)
    if len(kept) != 1:
        q.fail("Load kept %d entries, not the one model it replaced" % len(kept))
    for ext, data in mine.items():
        with open(os.path.join(work, "history", kept[0], "signal." + ext), "rb") as f:
            if f.read() != data:
                q.fail("the history's signal.%s is not the replaced model's" % ext)
    term.quit_qv5()

    # After a restart (the current model the library's, so nothing said) the
    # entry is listed after the catalogue and comes back whole.
    term.start_qv5(home)
    title = term.title_screen
    if "сохранена" in title:
        q.fail("the start says it kept a model where it kept none", title)
    screen = q.own_models_page(term)
    label = "Моя %s.%s %s:%s Mine: 3.5 cycles" % (kept[0][6:8], kept[0][4:6], kept[0][9:11],
                                                                kept[0][11:13])
    if label not in screen:
        q.fail("the browser does not list " + repr(label), screen)
    term.keys("Down", "Enter")
    term.wait_for(["Вернуть", "Удалить"])
    term.keys("Enter")
    term.wait_for(["Mine: 3.5 cycles", "Help", "Quit"], absent=["Page Down", "Вернуть"])
    if q.model_files(work) != mine:
        q.fail("the model that came back is not the one kept")

    # An Edit of it keeps it again: the same set, not a second entry.
    edit(term, ready, SECOND, "Second of mine: a ramp")
    if len(entries(work)) != 1:
        q.fail("the Edit kept the model a second time: %s" % entries(work))
    term.quit_qv5()

    # The next start keeps the edited model and says where Load shows it.
    term.start_qv5(home)
    title = term.title_screen
    note = [r for r in title.split("\n") if "сохранена" in r]
    if not note or "Load, Моя " not in note[0] or "Second of mine: a ramp" not in note[0]:
        q.fail("the title screen does not say which model the start kept", title)
    if len(entries(work)) != 2:
        q.fail("the start kept %d entries in all, not two" % len(entries(work)))

    # "Удалить" on the older one (the second own line): gone, the browser open.
    screen = q.own_models_page(term)
    if screen.find("Second of mine") > screen.find("Mine: 3.5 cycles"):
        q.fail("the newer model is not listed first", screen)
    term.keys("Down", "Down", "Enter")
    term.wait_for(["Вернуть", "Удалить"])
    term.keys("Down", "Enter")
    term.wait_for(["Page Up", "Second of mine", "Page Down"], absent=["Mine: 3.5 cycles", "Вернуть"])
    term.keys("Escape")
    term.wait_for(["Help", "Quit"], absent=["Page Down"])
    if len(entries(work)) != 1:
        q.fail("the deleted entry is still in the history: %s" % entries(work))
    term.quit_qv5()
    print("PASS")


if __name__ == "__main__":
    main()
