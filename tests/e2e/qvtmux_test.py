#!/usr/bin/env python3
"""The whole-program tests' own helper: start_qv5 keeps the program's standard
error in a file beside the installation, by a redirection of the pane's shell
(the shell's one child is still the program, which children_done and the
fault tests' program_pid count on), and a failing test prints that file's
tail. Runs a stand-in QV_5 (a shell script) in a tmux pane. The copies that
private_home makes are gone after a test that passes and kept after one that
fails or raises.

Usage: qvtmux_test.py SCRATCH_DIR. Exits 77 without tmux."""

import contextlib
import io
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvtmux as q  # noqa: E402

# Says 30 numbered lines on standard error, shows the title and the main
# screen's marks, and ends at Q with code 0.
STAND_IN = r"""#!/bin/bash
for i in $(seq 1 30); do echo "complaint $i" >&2; done
echo "Для подолжения нажмите Пробел"
read -rsn1
clear
echo "function  signal.inc   Ta =   Help   Quit"
read -rsn1
echo "last word" >&2
exit 0
"""


def children(pid):
    try:
        with open("/proc/%s/task/%s/children" % (pid, pid)) as f:
            return f.read().split()
    except OSError:
        return []


def command_of(pid):
    with open("/proc/%s/cmdline" % pid, "rb") as f:
        return f.read().replace(b"\0", b" ").decode()


# A test that copies the installation twice, then ends as it is told.
ENDING = r"""
import sys
sys.path.insert(0, sys.argv[1])
import qvtmux as q
for name in ("one", "two"):
    q.private_home(sys.argv[2], sys.argv[3] + name)
if sys.argv[4] == "fail":
    q.fail("made up")
if sys.argv[4] == "raise":
    raise RuntimeError("made up")
"""


def copies_kept_for_a_failure(scratch):
    source = os.path.join(scratch, "installed")
    os.makedirs(os.path.join(source, "prog"))
    with open(os.path.join(source, "config.tps"), "w") as f:
        f.write("title\r\nprog\r\nmodels\r\ntp\r\nbgi\r\nwork\r\n20 998\r\n998\r\n")
    for ending, kept in (("pass", False), ("fail", True), ("raise", True)):
        copy = os.path.join(scratch, ending + "-")
        said = subprocess.run([sys.executable, "-c", ENDING, os.path.dirname(os.path.abspath(__file__)), source, copy,
                               ending], capture_output=True, text=True)
        if said.returncode != (0 if ending == "pass" else 1):
            q.fail("the test that ends by %s exited %d: %s" % (ending, said.returncode, said.stderr))
        left = [os.path.isdir(copy + name) for name in ("one", "two")]
        if left != [kept, kept]:
            q.fail("after a test that ends by %s the copies are %s" % (ending, "kept" if any(left) else "gone"))
    if not os.path.isdir(source):
        q.fail("the installation itself was removed with its copies")


def main():
    q.need_tools("tmux", "bash")
    scratch = os.path.abspath(sys.argv[1])
    shutil.rmtree(scratch, ignore_errors=True)
    home = os.path.join(scratch, "home with a blank")
    os.makedirs(os.path.join(home, "prog"))
    program = os.path.join(home, "prog", "QV_5")
    with open(program, "w") as f:
        f.write(STAND_IN)
    os.chmod(program, 0o755)
    before = sorted(os.listdir(home))

    term = q.Terminal("qvhelper", os.environ)
    try:
        term.start_qv5(home)
        log = q.stderr_log_of(home)
        if os.path.dirname(log) != scratch:
            q.fail("the log %r is not beside the installation" % log)
        shell = term.tmux("list-panes", "-t", "qv", "-F", "#{pane_pid}").strip()
        kids = children(shell)
        if len(kids) != 1 or "prog/QV_5" not in command_of(kids[0]):
            q.fail("the pane's shell runs %r, not the program alone" % [command_of(k) for k in kids])
        screen = term.text()
        if "complaint" in screen:
            q.fail("the program's standard error reached the screen", screen)
        term.quit_qv5()
        with open(log) as f:
            kept = f.read().splitlines()
        if kept != ["complaint %d" % i for i in range(1, 31)] + ["last word"]:
            q.fail("the log holds %r" % kept[:5])
        if sorted(os.listdir(home)) != before:
            q.fail("the log went into the installation")

        # A second start on the same installation (the fault tests start two)
        # adds to the log instead of emptying it.
        term.start_qv5(home)
        term.quit_qv5()
        with open(log) as f:
            if len(f.read().splitlines()) != 62:
                q.fail("a second start did not keep the first one's lines")
    finally:
        term.close()

    # A failure prints the tail: the last lines, not the whole file.
    out = io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.suppress(SystemExit):
        q.fail("a made-up failure", "the screen")
    said = out.getvalue()
    with open(log) as f:
        want = "\n".join(f.read().splitlines()[-q.STDERR_TAIL:])
    shown = said.split("QV_5 standard error", 1)[-1].split("\n", 1)[-1].rsplit("\n------------------", 1)[0]
    if shown != want:
        print(said)
        q.fail("a failure does not end with the tail of QV_5's standard error")
    copies_kept_for_a_failure(scratch)
    print("PASS")


if __name__ == "__main__":
    main()
