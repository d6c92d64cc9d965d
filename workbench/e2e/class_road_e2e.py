#!/usr/bin/env python3
"""The teacher's road with the class's models, on an installation tree of
the test's own: qv5-models refuses a model with a typo (the compiler's line)
and one named like a shipped model, adds a ramp; QV_5 in a tmux terminal
lists it after the ten shipped names and loads it; a table made a sample
file by qvdat is added with --samples and loaded with its samples; the tree installed again
over itself (cmake --install, as an upgrade does) still has it in Load; after
qv5-models remove it is gone.

Usage: class_road_e2e.py INSTALLATION_DIR OUT_DIR BUILD_DIR. Exits 77
(skipped) when tmux or a part of the installation is missing."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402

RAMP = """{ A ramp of the class: -1 to 1 over Ta }
function SIGNALF(t: extended): extended;
begin
  SIGNALF := 2 * t / TA - 1;
end;
"""
TYPO = """function SIGNALF(t: extended): extended;
begin
  SIGNALF := coz(t);
end;
"""


def main():
    if len(sys.argv) != 4:
        q.fail("usage: class_road_e2e.py INSTALLATION_DIR OUT_DIR BUILD_DIR")
    q.need_tools("tmux", "cmake")
    q.need_files(sys.argv[1], ["config.tps", "prog/QV_5", "prog/qv5-models", "prog/command", "tp/tpc",
                               "models/signal.pas", "models/infor.mod", "class-models"])
    out = os.path.abspath(sys.argv[2])
    home = q.private_home(sys.argv[1], os.path.join(out, "home"))
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("COMSPEC", None)
    term = q.Terminal("qvclass", env)
    try:
        run(term, home, out, os.path.abspath(sys.argv[3]), env)
    finally:
        term.close()


def models(home, env, *args):
    """qv5-models of the tree, run from elsewhere: its status, what it said."""
    done = subprocess.run([os.path.join(home, "prog", "qv5-models"), *args], cwd="/", env=env, capture_output=True,
                          text=True)
    return done.returncode, done.stdout + done.stderr


def class_page(term):
    """Load, Page Down past the ten shipped names: the class's names."""
    term.keys("L")
    term.wait_for(["Page Up", "Mouse", "Page Down"])
    term.keys("End", "Enter")
    return term.wait_until(lambda s: "pm_tone" not in s, "the second page of Load")


def leave_load(term):
    term.keys("Escape")
    term.wait_for(["Help", "Quit"], absent=["Page Down"])


def run(term, home, out, build, env):
    classes = os.path.join(home, "class-models")
    ramp, typo = os.path.join(out, "ramp.inc"), os.path.join(out, "typo.inc")
    with open(ramp, "w") as f:
        f.write(RAMP)
    with open(typo, "w") as f:
        f.write(TYPO)

    status, said = models(home, env, "add", "wrong", typo, "--ta", "10")
    if status != 1 or "Error: Identifier not found" not in said or os.path.exists(os.path.join(classes, "wrong.inc")):
        q.fail("a model with a typo was not refused with the compiler's line: %d %r" % (status, said))
    status, said = models(home, env, "add", "cosine", ramp, "--ta", "10")
    if status != 1 or "a model of the library already" not in said:
        q.fail("a shipped model's name was not refused: %d %r" % (status, said))
    status, said = models(home, env, "add", "ramp", ramp, "--ta", "10")
    if status != 0 or "added ramp in " + classes not in said:
        q.fail("qv5-models add: %d %r" % (status, said))

    term.start_qv5(home)
    screen = class_page(term)
    if "ramp" not in screen:
        q.fail("Load does not list the class's ramp after the shipped names", screen)
    term.keys("Down", "Enter")
    screen = term.wait_for(["A ramp of the class", "Ta = 10.00 [ms]", "Help", "Quit"], absent=["Page Down"])
    for ext in ("inc", "exe", "dat"):
        with open(os.path.join(classes, "ramp." + ext), "rb") as a, \
                open(os.path.join(home, "work", "signal." + ext), "rb") as b:
            if a.read() != b.read():
                q.fail("work/signal.%s is not the class's ramp.%s" % (ext, ext))

    # A table of the teacher's, made a sample file by qvdat, then a class model.
    sheet_csv, sheet_dat = os.path.join(out, "sheet.csv"), os.path.join(out, "sheet.dat")
    with open(sheet_csv, "w") as f:
        f.write("".join("%d\n" % (i % 32 - 16) for i in range(512)))
    done = subprocess.run([os.path.join(home, "prog", "qvdat"), "from-csv", sheet_csv, sheet_dat, "--ta", "5"],
                          env=env, capture_output=True, text=True)
    if done.returncode != 0:
        q.fail("qvdat from-csv: " + done.stderr)
    status, said = models(home, env, "add", "sheet", "--samples", sheet_dat)
    if status != 0 or "added sheet in " + classes not in said:
        q.fail("qv5-models add --samples: %d %r" % (status, said))
    screen = class_page(term)
    if "sheet" not in screen:
        q.fail("Load does not list the class's sheet after its ramp", screen)
    term.keys("Down", "Down", "Enter")
    term.wait_for(["отсчёты sheet.dat, Ta 5 мс", "Ta = 5.00 [ms]", "Help", "Quit"], absent=["Page Down"])
    with open(sheet_dat, "rb") as a, open(os.path.join(home, "work", "signal.dat"), "rb") as b:
        if a.read() != b.read():
            q.fail("work/signal.dat is not the teacher's table")
    term.quit_qv5()

    # An upgrade installs the tree again over itself: the class's models stay.
    done = subprocess.run(["cmake", "--install", build, "--prefix", home], capture_output=True, text=True)
    if done.returncode != 0:
        q.fail("installing the tree again failed: " + done.stderr)
    term.start_qv5(home)
    screen = class_page(term)
    if "ramp" not in screen:
        q.fail("the class's ramp is gone from Load after the tree was installed again", screen)
    leave_load(term)
    term.quit_qv5()

    for name in ("ramp", "sheet"):
        status, said = models(home, env, "remove", name)
        if status != 0 or os.path.exists(os.path.join(classes, name + ".exe")):
            q.fail("qv5-models remove %s: %d %r" % (name, status, said))
    term.start_qv5(home)
    term.keys("L")
    term.wait_for(["Page Up", "Mouse", "Page Down"])
    term.keys("End", "Enter")
    screen = term.wait_for(["Page Up", "pm_tone", "Page Down"])
    if "ramp" in screen:
        q.fail("Load still lists the removed ramp", screen)
    leave_load(term)
    term.quit_qv5()
    print("PASS")


if __name__ == "__main__":
    main()
