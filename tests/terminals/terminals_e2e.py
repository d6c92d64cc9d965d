#!/usr/bin/env python3
"""QV_5 on the terminals a lab has, in tmux: the road of title screen, main
screen, a submenu, a Ta item, Help and Quit under each terminal type; the same
under each type through luit in KOI8-R and CP1251, with a Cyrillic select
letter typed in the drawing editor; the clear refusal under TERM=dumb and
without TERM, in UTF-8 and through luit; and a
terminal of 80 x 24, run in 24 rows in tmux and grown to 25 rows by xterm (under Xvfb,
where xterm is installed).

Usage: terminals_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) when tmux
or a part of the installation is missing; the luit and xterm roads are left
out, with a note, where those programs are."""

import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import qvtmux as q  # noqa: E402

fail = q.fail

TITLE = ["Ферулан", "Для подолжения нажмите Пробел"]
SCREEN = ["function  signal.inc", "время анализа", "Ta =", "Help", "Quit"]
MAIN = SCREEN + ["Справка по программе ."]  # with Help highlighted
HELP = ["рабочее место для анализа сигналов"]
MENU_FRAME = {"utf8": "╔═════╗", "koi8": "╔═════╗", "acs": "┌─────┐", "ascii": "+-----+"}
# The terminal types of a lab that can address the cursor, and whether the
# highlight is reverse video there (no colours).
TERMINALS = (("xterm-256color", False), ("xterm", False), ("screen", False), ("tmux-256color", False),
             ("linux", False), ("vt100", True))
LUIT_CHARSETS = ("KOI8-R", "CP1251")


def luit_frame(charset, term):
    """The frame through luit: KOI8-R has the double lines; CP1251 no box
    drawing at all, so the line-drawing set stands in where luit follows the
    way to it (xterm's ESC ( 0), and ASCII where the terminal type reaches it
    by SO, which luit does not follow."""
    if charset == "KOI8-R":
        return "koi8"
    return "acs" if term.startswith("xterm") else "ascii"


class Pane(q.Terminal):
    """A tmux pane whose shell runs the programs under a TERM of the test's,
    each on a server of its own (a name used again may find the last one
    still going away)."""

    made = 0

    def __init__(self, name, env, **size):
        Pane.made += 1
        super().__init__("%s%d_" % (name, Pane.made), env, **size)

    def run(self, home, setting, program="prog/QV_5", before="before-the-program"):
        self.keys("PS1='$ '; clear; echo %s; cd '%s' && %s %s; echo exit-code=$?" % (before, home, setting, program),
                  "Enter")


def highlighted(pane, label, reverse):
    """Whether the menu item `label` stands in the highlight: yellow on blue,
    or reverse video on a terminal without colours (the attributes just
    before the item's text, as tmux writes them)."""
    mark = "7" if reverse else "44"
    for sgrs in re.findall(r"((?:\x1b\[[0-9;]*m)+)" + re.escape(label) + " ", pane.text(colours=True)):
        if any(mark in p.split(";") for p in re.findall(r"\x1b\[([0-9;]*)m", sgrs)):
            return True
    return False


def road(pane, home, setting, frame, reverse=False):
    """Title, main screen, the Ta submenu and its 1 ms item, the arrow keys to
    Help and Enter, back with Esc, Quit."""
    pane.run(home, setting)
    pane.wait_for(TITLE)
    pane.keys("Space")
    pane.wait_for(MAIN + [frame])
    if not highlighted(pane, "Help", reverse):
        fail(setting + ": Help is not highlighted", pane.text(colours=True))
    pane.keys("T")
    pane.wait_for(["1  [ms]", "2  [ms]", "20 [ms]"])
    pane.keys("Enter")
    pane.wait_until(lambda s: all(m in s for m in SCREEN) and re.search(r"Ta =\s*1\.0", s) and "20 [ms]" not in s,
                    setting + ": the main screen with Ta = 1 ms")
    pane.wait_until(lambda s: highlighted(pane, "Ta", reverse), setting + ": Ta highlighted")
    pane.keys("Up", "Up")
    pane.wait_until(lambda s: highlighted(pane, "Help", reverse), setting + ": Help highlighted again")
    pane.keys("Enter")
    pane.wait_for(HELP)
    pane.keys("Escape")
    pane.wait_for(MAIN)
    pane.keys("Q")
    pane.wait_for(["exit-code=0"])


def terminal_types(home, through="", frame_of=lambda term: "utf8"):
    """The road under every terminal type, in UTF-8 or through a luit
    command (`through`) of another charset."""
    for term, reverse in TERMINALS:
        pane = Pane("qvterm", os.environ)
        try:
            road(pane, home, "TERM=%s %s" % (term, through), MENU_FRAME[frame_of(term)], reverse)
        finally:
            pane.close()
        print("ok: TERM=%s %s" % (term, through))


def refusals(home, through=""):
    """No cursor addressing: one line, exit code 1, nothing drawn."""
    for setting, says in (("TERM=dumb", "TERM=dumb не ставит курсор"),
                          ("env -u TERM", "TERM не задан")):
        for program in ("prog/QV_5", "prog/Mouse_qv", "prog/look"):
            pane = Pane("qvrefuse", os.environ)
            try:
                # luit ends with status 0 whatever its program's status was:
                # the program's own is echoed inside it.
                inner = "sh -c '%s; echo exit-code=$?'" % program if through else program
                pane.run(home, setting + " " + through, inner)
                screen = pane.wait_for(["exit-code=1"])
                joined = "".join(screen.split())
                name = os.path.basename(program)
                if "".join((name + ": " + says + "; задайте export TERM=xterm-256color").split()) not in joined:
                    fail("%s %s: no clear refusal" % (setting, program), screen)
                if "before-the-program" not in screen:
                    fail("%s %s: the screen was drawn over" % (setting, program), screen)
            finally:
                pane.close()
        print("ok: refused under %s %s" % (setting, through))


def too_small_in_tmux(home):
    """tmux cannot grow its pane: at 80 x 24 the workbench runs without the
    header row, and shows it once the pane has 25 rows; at 80 x 23 it ends
    with the message and exit code 1. Alt+X there, Esc and X in one read as
    st sends it, leaves the highlighted Quit alone."""
    pane = Pane("qvsmall", os.environ, height=24)
    try:
        pane.run(home, "TERM=screen")
        pane.wait_for(TITLE)
        pane.keys("Space")
        rows = pane.wait_for(MAIN).split("\n")
        if "function  signal.inc" not in rows[0] or "Справка по программе ." not in rows[23] or "Ферулан" in "".join(rows):
            fail("80 x 24: not the main screen without its header row", "\n".join(rows))
        pane.keys("End")
        pane.wait_for(["Завершение работы с программой ."])
        pane.keys("M-x")
        pane.keys("Home")
        pane.wait_for(MAIN)
        if "exit-code" in pane.text():
            fail("Alt+X with Quit highlighted ended the workbench", pane.text())
        pane.tmux("resize-window", "-t", "qv", "-x", "80", "-y", "25")
        pane.wait_for(MAIN + ["Ферулан"])
        pane.keys("Q")
        pane.wait_for(["exit-code=0"])
    finally:
        pane.close()
    print("ok: 80 x 24 in tmux runs in 24 rows; Alt+X is no Esc")
    pane = Pane("qvsmall", os.environ, height=23)
    try:
        pane.run(home, "TERM=screen")
        screen = pane.wait_for(["exit-code=1"])
        if "QV-5нужентерминалнеменьше80x24(столбцовxстрок),уэтого80x23." not in "".join(screen.split()):
            fail("no clear message at 80 x 23", screen)
    finally:
        pane.close()
    print("ok: 80 x 23 in tmux refused")


def grows_in_xterm(home, out):
    """An xterm of 80 x 24 is asked for 25 rows, grows, and the workbench goes on."""
    if shutil.which("xterm") is None or shutil.which("Xvfb") is None or shutil.which("xdotool") is None:
        print("note: xterm, Xvfb or xdotool is missing; the xterm road is left out")
        return
    display = q.Display()
    rc, size = os.path.join(out, "xterm-rc"), os.path.join(out, "xterm-size")
    for f in (rc, size):
        if os.path.exists(f):
            os.remove(f)
    env = dict(os.environ, DISPLAY=display.name, TERM="xterm")
    env.pop("COLORTERM", None)
    script = "cd '%s' && prog/QV_5; echo $? > '%s'; stty size > '%s'" % (home, rc, size)
    # xterm takes the window operation where its resources allow it (by
    # default they do not: then the workbench says what it needs).
    xterm = subprocess.Popen(["xterm", "-xrm", "XTerm*allowWindowOps: true", "-geometry", "80x24",
                              "-e", "sh", "-c", script], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wid = None
        end = time.time() + 30
        while time.time() < end and not wid:
            found = display.xdotool("search", "--class", "xterm", check=False).stdout.split()
            wid = found[0] if found else None
            time.sleep(0.1)
        if not wid:
            fail("no xterm window came up")
        time.sleep(2)  # the title screen
        display.keys(wid, "space")
        time.sleep(2)  # the main screen
        display.keys(wid, "q")
        end = time.time() + 20
        while time.time() < end and not os.path.exists(size):
            time.sleep(0.1)
        if not os.path.exists(size):
            fail("QV_5 in xterm did not end")
        time.sleep(0.2)
        with open(rc) as f:
            code = f.read().strip()
        with open(size) as f:
            rows_cols = f.read().split()
        if code != "0" or rows_cols != ["25", "80"]:
            fail("in an xterm of 80 x 24: exit code %s, size %s" % (code, rows_cols))
    finally:
        xterm.kill()
        xterm.wait()
        display.close()
    print("ok: 80 x 24 in xterm grown to 25 rows")


def locales(out):
    """ru_RU locales of the 8-bit charsets, made for this test where localedef
    can (without them the workbench reads the charset from the locale's name)."""
    where = os.path.join(out, "locales")
    os.makedirs(where, exist_ok=True)
    if shutil.which("localedef") is None:
        return ""
    for charset in ("KOI8-R", "CP1251"):
        subprocess.run(["localedef", "-i", "ru_RU", "-f", charset, os.path.join(where, "ru_RU." + charset)],
                       capture_output=True)
    return "LOCPATH='%s' " % where


def through_luit(home, out):
    if shutil.which("luit") is None:
        print("note: luit is missing; the KOI8-R and CP1251 roads are left out")
        return
    locpath = locales(out)
    for charset in LUIT_CHARSETS:
        through = "%sLC_ALL=ru_RU.%s luit -encoding %s --" % (locpath, charset, charset)
        terminal_types(home, through, lambda term: luit_frame(charset, term))
        refusals(home, through)
        setting = "TERM=xterm-256color " + through
        pane = Pane("qvluit", os.environ)
        try:
            road(pane, home, setting, MENU_FRAME[luit_frame(charset, "xterm-256color")])
            # A Cyrillic select letter typed in that charset: "Р" in the
            # drawing editor's set-up menu opens the box of the top item it
            # selects, the cursor mode's (its keyboard item as the program
            # spells it).
            pane.run(home, setting, "prog/Mouse_qv")
            pane.wait_for(["Режим управления курсором", "Начало работы"])
            pane.keys("Р")
            pane.wait_for(["Клаиатура", "Мышь"])
            # The pane's end hangs the editor up.
        finally:
            pane.close()
        print("ok: through luit in " + charset)


def main():
    if len(sys.argv) != 3:
        fail("usage: terminals_e2e.py INSTALLATION_DIR OUT_DIR")
    q.need_tools("tmux")
    q.need_files(sys.argv[1], ["config.tps", "prog/QV_5", "prog/Mouse_qv", "prog/look", "prog/command",
                               "prog/help.ctx", "models/demo.exe", "models/demo.dat"])
    out = os.path.abspath(sys.argv[2])
    home = q.private_home(sys.argv[1], os.path.join(out, "home"))
    refusals(home)
    too_small_in_tmux(home)
    terminal_types(home)
    through_luit(home, out)
    grows_in_xterm(home, out)
    print("PASS")


if __name__ == "__main__":
    main()
