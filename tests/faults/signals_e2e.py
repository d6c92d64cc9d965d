#!/usr/bin/env python3
"""QV_5 and the signals that a lab's shells, admins and limits send it, in an
80 x 25 tmux terminal on a private copy of the installation tree:

- a signal whose default ends the program (SIGQUIT, SIGUSR1, SIGXCPU, SIGPIPE)
  at the title or the main screen: it ends with that signal, and the shell gets
  its terminal back off the alternate screen, in cooked mode;
- SIGTSTP, and SIGSTOP, then fg: while SIGTSTP stops it the shell has its
  terminal as it gave it; once it goes on after either, the main screen is back whole and its keys
  work, and Quit ends it with code 0;
- SIGTSTP while the editor ne has the terminal: the workbench goes on, so
  that the shell does not take the terminal from under the editor (which
  would stop at its next key, stranded); the editor's Alt+X brings the main
  screen back;
- SIGSTOP there, which no program can refuse, and fg: the editor, stopped
  meanwhile for reading the terminal the shell took, is given the terminal
  back in the mode it had and goes on, instead of the workbench waiting for it
  for good; once it ends the workbench goes on.

And the terminal closed under a workbench started with nohup while a model
that never ends runs: neither the workbench nor its children are left.

Usage: signals_e2e.py INSTALLATION_DIR SCRATCH_DIR"""

import os
import re
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import qvtmux  # noqa: E402

MAIN = ["function  signal.inc", "Ta =", "Quit"]
TITLE = "Для подолжения нажмите Пробел"
COOKED = ["echo", "icanon", "icrnl", "isig", "opost"]


def alternate_screen(term):
    return term.tmux("display-message", "-p", "-t", "qv", "#{alternate_on}").strip() == "1"


def shell_modes(term, what):
    """Has the shell print the terminal's modes; fails unless they are cooked
    and the shell is off the alternate screen."""
    if alternate_screen(term):
        qvtmux.fail(what + ": the shell got the alternate screen", term.text())
    term.keys("clear; echo modes=$(stty -a | tr ' ;' '\\n\\n' | grep -xE -- '-?(icanon|echo|isig|icrnl|opost)')",
              "Enter")
    screen = term.wait_until(lambda s: re.search(r"^modes=.*opost", s, re.M), what + ": the terminal's modes")
    modes = sorted(re.search(r"^modes=(.*)$", screen, re.M).group(1).split())
    if modes != COOKED:
        qvtmux.fail(what + ": the terminal was not put back: %r" % modes, screen)


def start(term, home, on_title, prefix=""):
    term.keys("PS1='$ '; clear; cd '%s' && %sprog/QV_5; echo exit-code=$?" % (home, prefix), "Enter")
    term.wait_for([TITLE])
    if not on_title:
        term.keys("Space")
        term.wait_for(MAIN)
    return term.program_pid()


def ending_signals(source, scratch):
    cases = ((signal.SIGQUIT, True), (signal.SIGQUIT, False), (signal.SIGUSR1, False), (signal.SIGXCPU, False),
             (signal.SIGPIPE, False))
    for sig, on_title in cases:
        name = signal.Signals(sig).name
        home = qvtmux.private_home(source, os.path.join(scratch, "end_" + name))
        term = qvtmux.Terminal("qvsig", os.environ)
        try:
            qv5 = start(term, home, on_title)
            os.kill(qv5, sig)
            screen = term.wait_until(lambda s: re.search(r"exit-code=\d+", s), "QV_5's end after " + name)
            code = int(re.search(r"exit-code=(\d+)", screen).group(1))
            if code != 128 + sig:
                qvtmux.fail("QV_5 ended with %d after %s, not by the signal" % (code, name), screen)
            shell_modes(term, name + (" at the title screen" if on_title else ""))
        finally:
            term.close()


def stop_and_go_on(source, scratch):
    for sig in (signal.SIGTSTP, signal.SIGSTOP):
        name = signal.Signals(sig).name
        home = qvtmux.private_home(source, os.path.join(scratch, "stop_" + name))
        term = qvtmux.Terminal("qvsig", os.environ)
        try:
            qv5 = start(term, home, False)
            os.kill(qv5, sig)
            term.wait_for(["Stopped", "exit-code=%d" % (128 + sig)])
            if sig == signal.SIGTSTP:  # SIGSTOP leaves the program no say
                shell_modes(term, "stopped by " + name)
            term.keys("clear; fg; echo fg-code=$?", "Enter")
            # The whole screen again: nothing of the shell's lines is left.
            term.wait_until(lambda s: all(w in s for w in MAIN) and "modes=" not in s and "fg-code" not in s,
                            "the main screen whole after %s and fg (QV_5 %s)" % (name, state_of(qv5)))
            if not alternate_screen(term):
                qvtmux.fail("after %s and fg the main screen is not on the alternate screen" % name, term.text())
            term.keys("T")  # one key, read at once: the terminal is raw again
            term.wait_for(["1  [ms]", "20 [ms]"])
            term.keys("Escape")
            term.wait_for(MAIN, absent=["20 [ms]"])
            term.keys("Q")
            term.wait_for(["fg-code=0"])
            shell_modes(term, "Quit after " + name)
        finally:
            term.close()


def stop_during_editor(source, scratch):
    if shutil.which("ne") is None:
        print("note: ne is not installed; a stop while it runs is not tried")
        return
    home = qvtmux.private_home(source, os.path.join(scratch, "stop_editor"))
    term = qvtmux.Terminal("qvsig", os.environ)
    try:
        qv5 = start(term, home, False)
        term.keys("E")
        term.wait_until(lambda s: "signal.inc" in s.split("\n")[-2] or "signal.inc" in s.split("\n")[-1],
                        "the editor's status line")
        os.kill(qv5, signal.SIGTSTP)
        time.sleep(0.5)
        if "Stopped" in term.text():
            qvtmux.fail("SIGTSTP stopped the workbench under the editor", term.text())
        term.keys("Down")  # the editor still reads its keys
        term.wait_until(lambda s: re.search(r"L:\s+2\s", s), "the editor's line 2")
        term.keys("M-x")
        term.wait_for(MAIN)
        term.keys("Q")
        term.wait_for(["exit-code=0"])
    finally:
        term.close()


def state_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def holds_terminal(pid):
    """Whether the process's group is its terminal's foreground group."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return False
    return fields[2] == fields[5]  # pgrp, tpgid


def editor_pid(qv5):
    """The pid of the editor ne among the workbench's descendants, or None."""
    return next((kid for kid in qvtmux.descendants(qv5) if qvtmux.comm(kid) == "ne"), None)


def sigstop_during_editor(source, scratch):
    if shutil.which("ne") is None:
        return
    home = qvtmux.private_home(source, os.path.join(scratch, "sigstop_editor"))
    term = qvtmux.Terminal("qvsig", os.environ)
    try:
        qv5 = start(term, home, False)
        term.keys("E")
        term.wait_until(lambda s: editor_pid(qv5) is not None and "signal.inc" in s, "the editor")
        ne = editor_pid(qv5)
        os.kill(qv5, signal.SIGSTOP)
        term.wait_for(["Stopped"])
        term.keys("x")  # read by the shell: the editor in the background stops at its read
        end = time.time() + 10
        while time.time() < end and state_of(ne) != "T":
            time.sleep(0.05)
        term.keys("C-u", "fg", "Enter")
        end = time.time() + 10
        while time.time() < end and not (state_of(ne) != "T" and holds_terminal(ne)):
            time.sleep(0.05)
        if state_of(ne) == "T" or not holds_terminal(ne):
            qvtmux.fail("after SIGSTOP and fg the editor was left %s" % ("stopped" if state_of(ne) == "T" else
                                                                         "without the terminal"), term.text())
        # How the editor takes a terminal it lost for a while is its own
        # affair; the workbench goes on once the editor ends.
        os.kill(ne, signal.SIGKILL)
        term.wait_until(lambda s: "function  signal.inc" in s or "Нажмите клавишу" in s, "the workbench again")
    finally:
        term.close()


def hang_up_ignored(source, scratch):
    home = qvtmux.private_home(source, os.path.join(scratch, "nohup"))
    with open(os.path.join(home, "models", "demo.exe"), "w") as f:
        f.write("#!/bin/sh\necho model-started\nexec sleep 1000\n")
    os.chmod(os.path.join(home, "models", "demo.exe"), 0o755)
    term = qvtmux.Terminal("qvsig", os.environ)
    try:
        qv5 = start(term, home, False, "nohup ")
        term.keys("T")
        term.wait_for(["1  [ms]", "20 [ms]"])
        term.keys("Enter")
        term.wait_for(["model-started"])
        left = [qv5] + qvtmux.descendants(qv5)
    finally:
        term.close()  # the terminal goes, and with it every pane
    running = qvtmux.left_running(left)
    if running:
        qvtmux.fail("under nohup a closed terminal left %d of the workbench's processes running" % len(running))


def main():
    if len(sys.argv) != 3:
        qvtmux.fail("usage: signals_e2e.py INSTALLATION_DIR SCRATCH_DIR")
    source, scratch = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    qvtmux.need_tools("tmux", "stty")
    qvtmux.need_files(source, ["config.tps", "prog/QV_5", "prog/command", "models/demo.exe", "models/demo.dat"])
    os.makedirs(scratch, exist_ok=True)
    ending_signals(source, scratch)
    stop_and_go_on(source, scratch)
    stop_during_editor(source, scratch)
    sigstop_during_editor(source, scratch)
    hang_up_ignored(source, scratch)
    print("PASS")


if __name__ == "__main__":
    main()
