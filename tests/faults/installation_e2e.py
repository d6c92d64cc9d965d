#!/usr/bin/env python3
"""An installation copied or moved elsewhere after it was installed, in an
80 x 25 tmux terminal: its config.tps still names the old directories. QV_5
and Mouse_qv in the copy, and in the moved tree, end with exit code 1 and one
line naming the program directory line, before they write anything: neither
the original's work directory nor the copy's changes.

Then a file size limit (ulimit -f) smaller than the model program: the
start says that the demo was not copied whole, and leaves no scratch copy.

And a work directory shared by users with the sticky bit (as root, the
second user nobody): the second user's start cannot replace the first one's
model files, and says so before the main screen instead of showing the first
one's model as the demo; the first one's files stay as they were.

Usage: installation_e2e.py INSTALLATION_DIR SCRATCH_DIR"""

import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import qvtmux  # noqa: E402

SAID = "строка 2 (каталог программ)"


def tree(top):
    files = {}
    for root, dirs, names in os.walk(top):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, top)] = f.read()
    return files


def refused(term, home, program):
    err = os.path.join(os.path.dirname(home), program + ".err")
    # The end is marked with the program's name: the previous program's mark
    # may still stand on the screen before the clear.
    term.keys("clear; cd '%s' && prog/%s 2>'%s'; echo %s-exit-code=$?" % (home, program, err, program), "Enter")
    screen = term.wait_until(lambda s: re.search(program + r"-exit-code=\d", s) or "Для подолжения нажмите Пробел" in s,
                             program + "'s end", 20)
    with open(err, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    if program + "-exit-code=1" not in screen or len(lines) != 1 or SAID not in lines[0]:
        qvtmux.fail("%s in %s: wanted exit code 1 and one line naming %r, got %r" % (program, home, SAID, lines),
                    screen)


def unprivileged_can_reach(path):
    """Whether every directory above path lets others through."""
    path = os.path.dirname(os.path.abspath(path))
    while path != "/":
        if not os.stat(path).st_mode & 0o001:
            return False
        path = os.path.dirname(path)
    return True


def sticky_shared_work(source, scratch):
    if os.geteuid() != 0 or shutil.which("runuser") is None:
        print("note: the shared work directory needs root and runuser; left out")
        return
    home = qvtmux.private_home(source, os.path.join(scratch, "shared"))
    if not unprivileged_can_reach(home):
        print("note: nobody cannot reach %s; the shared work directory is left out" % home)
        return
    work = os.path.join(home, "work")
    os.chmod(work, 0o1777)
    term = qvtmux.Terminal("qvshared", os.environ)
    try:
        term.start_qv5(home)
        term.quit_qv5()
        # The first user's own model, as an edit leaves it.
        with open(os.path.join(work, "signal.inc"), "w") as f:
            f.write("{ The first user's model }\r\nfunction SIGNALF(t: extended): extended;\r\n"
                    "begin\r\n  SIGNALF := 0;\r\nend;\r\n")
        before = tree(work)
        term.keys("clear; runuser -u nobody -- prog/QV_5; echo exit-code=$?", "Enter")
        term.wait_for(["Для подолжения нажмите Пробел"])
        term.keys("Space")
        term.wait_until(lambda s: "Модель-примернескопирована" in "".join(s.split()), "the second user's notice")
        term.keys("Space")
        term.wait_for(["function  signal.inc", "Quit"])
        term.quit_qv5()
    finally:
        term.close()
    after = tree(work)
    if any(after.get(name) != data for name, data in before.items() if name.startswith("signal.")):
        qvtmux.fail("the second user's start changed the first one's model files")


def file_size_limit(source, scratch):
    """Under a file size limit below the model program's size the start-up's
    copy fails: said over the title, and no scratch copy is left behind."""
    home = qvtmux.private_home(source, os.path.join(scratch, "size_limit"))
    work = os.path.join(home, "work")
    limit_kb = os.path.getsize(os.path.join(home, "models", "demo.exe")) // 2048
    term = qvtmux.Terminal("qvlimit", os.environ)
    try:
        term.keys("PS1='$ '; clear; cd '%s' && (ulimit -f %d; prog/QV_5); echo exit-code=$?" % (home, limit_kb),
                  "Enter")
        term.wait_for(["Для подолжения нажмите Пробел"])
        term.keys("Space")
        term.wait_until(lambda s: "Модель-примернескопирована" in "".join(s.split()), "the start's notice")
        term.keys("Space")
        term.wait_for(["function  signal.inc", "Quit"])
        term.quit_qv5()
    finally:
        term.close()
    stray = sorted(n for n in os.listdir(work) if n not in ("signal.pas", "signal.inc", "signal.dat", "tp.dat",
                                                            ".qv5.lock"))
    if stray:
        qvtmux.fail("the start under a file size limit left %r in the work directory" % stray)


def main():
    if len(sys.argv) != 3:
        qvtmux.fail("usage: installation_e2e.py INSTALLATION_DIR SCRATCH_DIR")
    source, scratch = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    qvtmux.need_tools("tmux")
    qvtmux.need_files(source, ["config.tps", "prog/QV_5", "prog/Mouse_qv", "prog/command", "models/demo.exe"])
    os.makedirs(scratch, exist_ok=True)
    original = qvtmux.private_home(source, os.path.join(scratch, "original"))
    copy = os.path.join(scratch, "copy of the lab ü")
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(original, copy, symlinks=True)
    moved = os.path.join(scratch, "moved")
    shutil.rmtree(moved, ignore_errors=True)
    shutil.copytree(original, os.path.join(scratch, "to_move"), symlinks=True, dirs_exist_ok=True)
    os.rename(os.path.join(scratch, "to_move"), moved)
    qvtmux.HOMES.extend([copy, moved])
    before = {home: tree(home) for home in (original, copy, moved)}
    term = qvtmux.Terminal("qvinst", os.environ)
    try:
        for home in (copy, moved):
            refused(term, home, "QV_5")
            refused(term, home, "Mouse_qv")
        # The original itself still starts and ends well.
        term.start_qv5(original)
        term.quit_qv5()
    finally:
        term.close()
    for home in (copy, moved):
        if tree(home) != before[home]:
            qvtmux.fail("a refused start changed files in " + home)
    sticky_shared_work(source, scratch)
    file_size_limit(source, scratch)
    print("PASS")


if __name__ == "__main__":
    main()
