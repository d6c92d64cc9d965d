#!/usr/bin/env python3
"""The roads to graphics without a display: QV_5 in a tmux terminal with no
DISPLAY at all (and SDL_VIDEODRIVER asking for SDL's dummy driver, which must
not count), where the line also says that tmux passes no pictures through,
then with DISPLAY naming a server that is not there. Graph, a Unit item and
Load -> Mouse (after the editor's set-up) each say on the text screen what is
missing; a key brings the main screen back with the model's source,
and the work directory's signal.* files stay byte for byte as they were; Quit
ends with exit code 0.

Usage: no_display_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped)
when tmux is missing, or a part of the installation."""

import glob
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402



def unused_display():
    """A display number on which no X server listens (no socket, no lock)."""
    n = 4000 + os.getpid() % 1000
    while os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
        n += 1
    return ":%d" % n


def work_files(work):
    files = {}
    for path in sorted(glob.glob(os.path.join(work, "*"))):
        with open(path, "rb") as f:
            files[os.path.basename(path)] = f.read()
    return files


def road(source, scratch, name, env, line):
    home = q.private_home(source, os.path.join(scratch, name))
    work = os.path.join(home, "work")
    term = q.Terminal("qvnodisp", env)
    try:
        term.start_qv5(home)
        before = work_files(work)
        term.keys("G")
        q.says_and_comes_back(term, home, line, name + ", Graph")
        term.keys("U")
        term.wait_for(["Integr", "Hilbert"])
        term.keys("Enter")
        q.says_and_comes_back(term, home, line, name + ", Integr")
        q.through_drawing_setup(term)
        q.says_and_comes_back(term, home, line, name + ", Load -> Mouse")
        term.children_done()  # the library's frame is copied back after the editor
        after = work_files(work)
        changed = sorted(f for f in set(before) | set(after) if before.get(f) != after.get(f))
        if changed:
            q.fail(name + ": the work directory changed: " + ", ".join(changed), term.text())
        term.quit_qv5()
    finally:
        term.close()


def main():
    if len(sys.argv) != 3:
        q.fail("usage: no_display_road_e2e.py INSTALLATION_DIR OUT_DIR")
    q.need_tools("tmux")
    q.need_files(sys.argv[1], ["config.tps", "prog/QV_5", "prog/Mouse_qv", "prog/command", "prog/color.qv",
                               "models/signal.pas", "models/demo.dat", "models/demo.inc"])
    scratch = os.path.abspath(sys.argv[2])
    bare = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    road(sys.argv[1], scratch, "none", dict(bare, SDL_VIDEODRIVER="dummy"),
         "нет графического дисплея, а tmux не пропускает картинки")
    nobody = unused_display()
    road(sys.argv[1], scratch, "unanswered", dict(bare, DISPLAY=nobody),
         "графический дисплей %s не отвечает (DISPLAY)" % nobody)
    print("PASS")


if __name__ == "__main__":
    main()
