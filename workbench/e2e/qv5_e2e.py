#!/usr/bin/env python3
"""QV_5 end to end in a real 80 x 25 terminal under tmux: the title screen, the
main screen with the work directory's model, every submenu, an Fc item
updating its field in place, Quit, and the terminal left as it was found.

Usage: qv5_e2e.py INSTALLATION_DIR. Exits 77 (skipped) when tmux or a part of
the installation that other folders build is missing."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402

fail = q.fail


def main():
    if len(sys.argv) != 2:
        fail("usage: qv5_e2e.py INSTALLATION_DIR")
    home = os.path.abspath(sys.argv[1])
    q.need_tools("tmux")
    q.need_files(home, ["config.tps", "prog/QV_5", "prog/command", "prog/look", "prog/help.ctx",
                        "models/signal.pas", "models/demo.inc", "models/demo.exe", "models/demo.dat"])
    # The 16 terminal colours (no COLORTERM): PC blue is ANSI 44.
    pane = q.Terminal("qv5e2e", os.environ)
    try:
        run(pane, home)
    finally:
        pane.close()


def run(pane, home):
    # The line as typed reads work''bench: only the echo's output, once clear
    # has run, reads workbench (the typed line is gone after the clear).
    pane.keys("PS1='$ '; clear; echo before-the-work''bench", "Enter")
    pane.wait_for(["before-the-workbench"])
    before = pane.text()
    pane.keys("cd '%s' && prog/QV_5; echo exit-code=$?" % home, "Enter")

    # The title screen, then a key.
    pane.wait_for(["QV-5", "Ферулан", "Ver. 1.0", "Для подолжения нажмите Пробел"])
    pane.keys("Space")

    # The main screen with the work directory's model (the demo copied there
    # after the title screen).
    screen = pane.wait_for(["function  signal.inc", "Ta =", "Fc =", "[kHz]", "Help", "Quit",
                            "Справка по программе ."])
    with open(os.path.join(home, "work", "signal.inc"), "rb") as f:
        lines = f.read().decode("utf-8", "replace").splitlines()
    # A short line near the top: long ones wrap, and the 18-line rule may
    # scroll the first away.
    first_line = next(l.strip() for l in lines[1:12] if 5 < len(l.strip()) <= 50)
    if first_line[:40] not in screen:
        fail("the source window shows no " + repr(first_line), screen)
    rows = screen.split("\n")
    if "Справка по программе ." not in rows[24]:
        fail("the help line is not on row 25", screen)
    ta_row = next(r for r in rows if "Ta =" in r)
    fc_row = next(r for r in rows if "Fc =" in r)
    if ta_row.index("Ta =") + 5 != 17 or fc_row.index("Fc =") + 5 != 43:
        fail("the Ta and Fc values do not start at columns 18 and 44", screen)
    help_row = next(r for r in pane.text(colours=True).split("\n") if "Help" in r)
    if not re.search(r"\x1b\[[0-9;]*44[0-9;]*m[^\x1b]*Help", help_row):
        fail("Help is not highlighted (yellow on blue): " + repr(help_row))

    # Every submenu.
    for letter, items in (("T", ["1  [ms]", "2  [ms]", "5  [ms]", "10 [ms]", "20 [ms]"]),
                          ("U", ["Integr", "Hilbert", "Fm", "Ssb+", "Ssb-"]),
                          ("F", ["12/Ta", "24/Ta", "50/Ta"])):
        pane.keys(letter)
        pane.wait_for(items)
        pane.keys("Escape")
        time.sleep(0.3)

    # 12/Ta: the Fc field changes in place.
    ta = float(re.search(r"Ta =\s*([0-9.]+)", ta_row).group(1))
    want = "Fc = %s" % ("%.3f" % (12 / ta)).rjust(5)
    pane.keys("F")
    pane.wait_for(["12/Ta"])
    pane.keys("Enter")
    screen = pane.wait_for([want + " [kHz]"])
    if first_line[:40] not in screen:
        fail("the rest of the screen changed", screen)

    # Quit: the terminal as it was, the exit code 0.
    pane.keys("Q")
    screen = pane.wait_for(["exit-code=0"])
    for line in before.strip().split("\n"):
        if line.strip() and line not in screen:
            fail("the terminal is not as it was: " + repr(line) + " is gone", screen)
    print("PASS")


if __name__ == "__main__":
    main()
