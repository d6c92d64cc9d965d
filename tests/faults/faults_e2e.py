#!/usr/bin/env python3
"""QV_5 under faults, in an 80 x 25 tmux terminal on a private copy of the
installation tree: a model program that never ends (stopped with Ctrl+C), one
killed by a signal, a work directory that fills up or turns read-only while the
workbench runs (root only: a tmpfs of a few KB), and one that is missing at the
start. Each time the failure is said on the screen, the samples the user had
stay in signal.dat, and the workbench goes on to a clean Quit.

Usage: faults_e2e.py INSTALLATION_DIR SCRATCH_DIR"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import qvtmux  # noqa: E402

FAILED_RUN = "Модель не досчитала"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def rerun_with_ta(term, item_key="Enter"):
    """Ta, then the highlighted item: the model program runs again."""
    term.keys("T")
    term.wait_for(["1  [ms]", "20 [ms]"])
    term.keys(item_key)


def expect_failed_run(term, work, before, what):
    screen = term.wait_for([FAILED_RUN], seconds=20)
    if os.path.exists(os.path.join(work, "signal.dat")) and read(os.path.join(work, "signal.dat")) != before:
        qvtmux.fail(what + ": the samples the user had in signal.dat changed", screen)
    term.keys("Space")
    term.wait_for(["function  signal.inc", "Ta =", "Quit"], absent=[FAILED_RUN])


def model_program(home, script):
    """Makes the demo model a shell script (copied to work/signal.exe at the start)."""
    path = os.path.join(home, "models", "demo.exe")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + script + "\n")
    os.chmod(path, 0o755)


def child_faults(source, scratch):
    for name, script, stop in (("never_ends", "echo model-started; exec sleep 1000", True),
                               ("killed", "kill -KILL $$", False)):
        home = qvtmux.private_home(source, os.path.join(scratch, name))
        work = os.path.join(home, "work")
        with open(os.path.join(home, "models", "demo.dat"), "rb") as f:
            before = f.read()
        model_program(home, script)
        term = qvtmux.Terminal("qvfault", os.environ)
        try:
            term.start_qv5(home)
            rerun_with_ta(term)
            if stop:
                term.wait_for(["model-started"])
                time.sleep(0.3)
                term.keys("C-c")
            expect_failed_run(term, work, before, name)
            term.quit_qv5()
        finally:
            term.close()


def mount(*args):
    subprocess.run(["mount", *args], check=True, capture_output=True)


def disk_faults(source, scratch):
    if os.geteuid() != 0:
        print("note: the full and read-only work directories need root (a tmpfs); left out")
        return
    for name in ("full", "read_only"):
        home = qvtmux.private_home(source, os.path.join(scratch, name))
        work = os.path.join(home, "work")
        # Room for the demo set copied at the start, and little more.
        mount("-t", "tmpfs", "-o", "size=400k,mode=0755", "tmpfs", work)
        term = qvtmux.Terminal("qvfault", os.environ)
        try:
            term.start_qv5(home)
            before = read(os.path.join(work, "signal.dat"))
            if name == "full":
                fd = os.open(os.path.join(work, "filler"), os.O_WRONLY | os.O_CREAT)
                try:
                    while os.write(fd, b"\0" * 512) > 0:
                        pass
                except OSError:
                    pass  # the disk is full
                os.close(fd)
            else:
                mount("-o", "remount,ro", work)
            rerun_with_ta(term, "Up")  # 20 ms, so a written file would differ
            term.keys("Enter")
            dat = os.path.join(work, "signal.dat")
            screen = term.wait_until(lambda s: FAILED_RUN in s or read(dat) != before, "the end of the run", 20)
            if FAILED_RUN in screen:
                expect_failed_run(term, work, before, name)
            else:
                # The program may reuse the space of the file it replaces; then
                # the new file is whole.
                time.sleep(0.5)
                after = read(dat)
                if name == "read_only" or len(after) != 5160 or qvtmux.read_extended(after, 0) != 20:
                    qvtmux.fail(name + ": a run said to succeed left %d bytes in signal.dat" % len(after), screen)
            term.quit_qv5()
        finally:
            term.close()
            subprocess.run(["umount", work], capture_output=True)


def missing_work(source, scratch):
    home = qvtmux.private_home(source, os.path.join(scratch, "missing"))
    shutil.rmtree(os.path.join(home, "work"))
    term = qvtmux.Terminal("qvfault", os.environ)
    try:
        term.keys("PS1='$ '; clear; cd '%s' && prog/QV_5; echo exit-code=$?" % home, "Enter")
        term.wait_for(["Для подолжения нажмите Пробел"])
        term.keys("Space")
        # Said at once, before the main screen.
        # Where the line wraps depends on the path's length; blanks may fall at the edge.
        term.wait_until(lambda s: "недоступендлязаписи" in "".join(s.split()), "the work directory's complaint")
        term.keys("Space")
        term.wait_for(["function  signal.inc", "Ta =", "Quit"])
        rerun_with_ta(term)
        term.wait_for([FAILED_RUN], seconds=20)
        term.keys("Space")
        term.wait_for(["function  signal.inc", "Quit"], absent=[FAILED_RUN])
        term.quit_qv5()
    finally:
        term.close()


def main():
    if len(sys.argv) != 3:
        qvtmux.fail("usage: faults_e2e.py INSTALLATION_DIR SCRATCH_DIR")
    source, scratch = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    qvtmux.need_tools("tmux")
    qvtmux.need_files(source, ["config.tps", "prog/QV_5", "prog/command", "models/demo.exe", "models/demo.dat"])
    os.makedirs(scratch, exist_ok=True)
    child_faults(source, scratch)
    disk_faults(source, scratch)
    missing_work(source, scratch)
    print("PASS")


if __name__ == "__main__":
    main()
