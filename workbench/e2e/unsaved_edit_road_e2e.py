#!/usr/bin/env python3
"""A student's unsaved edit in the real editor ne when the session ends under
it, in a real terminal under tmux: the workbench hung up with kill -HUP, and
the terminal itself closed (its tmux pane killed). Each time ne saves the text
aside ("#signal.inc" beside config.tps) before it goes, and nothing of the
workbench is left running; the next start takes it into the history, says so
on the title screen, and Load lists it as an unsaved edit, which "Вернуть"
brings back as the current model, built and shown.

Usage: unsaved_edit_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped)
when tmux, ne or a part of the installation is missing."""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402

MAIN = ["function  signal.inc", "Ta =", "Help", "Quit"]
TITLE = "Для подолжения нажмите Пробел"
ASIDE = "#signal.inc"


def main():
    if len(sys.argv) != 3:
        q.fail("usage: unsaved_edit_road_e2e.py INSTALLATION_DIR OUT_DIR")
    q.need_tools("tmux", "ne")
    q.need_files(sys.argv[1], ["config.tps", "prog/QV_5", "prog/command", "tp/tpc", "models/signal.pas",
                               "models/demo.inc", "models/demo.exe"])
    out = os.path.abspath(sys.argv[2])
    home = q.private_home(sys.argv[1], os.path.join(out, "home"))
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    roads = (("kill -HUP", hang_up_the_workbench), ("the terminal closed", close_the_terminal))
    for n, (name, hang_up) in enumerate(roads):
        words = "QV5 unsaved after " + name
        # A tmux server of its own each time: one just killed may still be on its way out.
        term = q.Terminal("qvunsaved%da" % n, env)
        try:
            term.start_qv5(home)
            qv5 = workbench_pid(term)
            edit_without_saving(term, words)
            left = [qv5] + q.descendants(qv5)
            hang_up(term, qv5)
            all_gone(left, name)
        finally:
            term.close()
        aside = os.path.join(home, ASIDE)
        if not os.path.isfile(aside) or words not in open(aside, errors="replace").read():
            q.fail(name + ": ne did not save the edit aside as " + ASIDE + ": %r" % sorted(os.listdir(home)))
        if words in open(os.path.join(home, "work", "signal.inc"), errors="replace").read():
            q.fail(name + ": the unsaved edit went into signal.inc itself")
        term = q.Terminal("qvunsaved%db" % n, env)
        try:
            bring_back(term, home, words, name)
        finally:
            term.close()
    print("PASS")


def workbench_pid(term):
    shell = term.tmux("display-message", "-p", "-t", "qv", "#{pane_pid}").strip()
    with open("/proc/%s/task/%s/children" % (shell, shell)) as f:
        return int(f.read().split()[0])


def edit_without_saving(term, words):
    """Edit, and a line of the words typed at the top of the source in ne, unsaved."""
    term.keys("E")
    term.wait_until(lambda s: "signal.inc" in s.split("\n")[-1] or "signal.inc" in s.split("\n")[-2],
                    "the editor's status line")
    time.sleep(q.patience(0.3))
    term.keys("-l", "{ %s }" % words)
    term.keys("Enter")
    term.wait_for(["{ %s }" % words])


def hang_up_the_workbench(term, qv5):
    os.kill(qv5, signal.SIGHUP)
    screen = term.wait_until(lambda s: re.search(r"exit-code=\d+", s), "the workbench's end")
    if "exit-code=129" not in screen:
        q.fail("the workbench did not end by the hang-up", screen)


def close_the_terminal(term, qv5):
    term.tmux("kill-pane", "-t", "qv", check=False)


def all_gone(pids, what):
    end = time.time() + q.patience(10)
    while time.time() < end and any(alive(p) for p in pids):
        time.sleep(0.05)
    running = [p for p in pids if alive(p)]
    for p in running:
        os.kill(p, signal.SIGKILL)
    if running:
        q.fail("%s: %d of the workbench's processes were left running" % (what, len(running)))


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def bring_back(term, home, words, what):
    term.start(home, "prog/QV_5")
    title = term.wait_for([TITLE])
    note = [r for r in title.split("\n") if "Несохранённая правка цела: Load, Моя " in r]
    if not note or "несохранённая: " + words[:8] not in note[0]:
        q.fail(what + ": the title screen does not say where the unsaved edit is", title)
    if os.path.exists(os.path.join(home, ASIDE)):
        q.fail(what + ": " + ASIDE + " is still there once kept")
    term.keys("Space")
    term.wait_for(MAIN)

    # Load, past the library's names to the own models: the newest first.
    term.keys("L")
    term.wait_for(["Page Up", "Mouse", "Page Down"])
    term.keys("End", "Enter")
    screen = term.wait_for(["Моя "])
    own = [r for r in screen.split("\n") if "Моя " in r]
    if "несохранённая: " + words[:8] not in own[0]:
        q.fail(what + ": Load does not list the unsaved edit first", screen)
    term.keys("Down")
    term.wait_for(["Несохранённая правка (сеанс оборвался в редакторе)"])
    term.keys("Enter")
    term.wait_for(["Вернуть", "Удалить"])
    term.keys("Enter")
    # Brought back and built: its source shown, the model run, no error window.
    screen = term.wait_for(["{ %s }" % words] + MAIN, seconds=30, absent=["Page Down", "Вернуть", "----------- error"])
    if words not in open(os.path.join(home, "work", "signal.inc"), errors="replace").read():
        q.fail(what + ": signal.inc does not hold the edit after Вернуть", screen)
    term.quit_qv5()


if __name__ == "__main__":
    main()
