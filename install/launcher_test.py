#!/usr/bin/env python3
"""The launcher qv5 over a shared tree of its own (a stand-in QV_5 that ends
with the status it is told): its arguments, the user's directory it makes,
and --desktop, which keeps a failed start's window open until Enter while a
start that ends well closes it at once.

Usage: launcher_test.py LAUNCHER_TEMPLATE (install/qv5.in)."""

import os
import shutil
import subprocess
import sys
import tempfile

PROMPT = "Press Enter to close this window."


class Failed(Exception):
    pass


def make_launcher(template, scratch):
    shared = os.path.join(scratch, "shared")
    os.makedirs(os.path.join(shared, "prog"))
    program = os.path.join(shared, "prog", "QV_5")
    with open(program, "w") as f:
        f.write('#!/bin/sh\npwd > "$QV_TEST_RAN"\nexit "${QV_TEST_STATUS:-0}"\n')
    os.chmod(program, 0o755)
    with open(template) as f:
        text = f.read().replace("@QV_PACKAGE_ROOT@", shared)
    launcher = os.path.join(scratch, "qv5")
    with open(launcher, "w") as f:
        f.write(text)
    os.chmod(launcher, 0o755)
    return launcher, shared


def start(launcher, scratch, args, status=0, typed=None):
    """The launcher's exit status, standard error, and whether it was still
    waiting when its input was left open for a while."""
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(scratch, "data"), QV_TEST_STATUS=str(status),
               QV_TEST_RAN=os.path.join(scratch, "ran"))
    p = subprocess.Popen([launcher] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, env=env)
    waited = False
    try:
        p.wait(timeout=1.5)
    except subprocess.TimeoutExpired:
        waited = True
    out, err = p.communicate(input=typed if typed is not None else "\n", timeout=10)
    return p.returncode, err, waited


def check(cond, what):
    if not cond:
        raise Failed(what)


def check_arguments(launcher, scratch):
    for args, status in ((["--help"], 0), (["-h"], 0), (["--bogus"], 2), (["--desktop", "x"], 2), (["x"], 2)):
        code, err, _ = start(launcher, scratch, args)
        check(code == status, "qv5 %s: status %s, not %s (%s)" % (" ".join(args), code, status, err.strip()))
        if status == 2:
            check(err.count("\n") == 1 and "qv5 --help" in err, "qv5 %s: no one-line pointer to --help: %r"
                  % (" ".join(args), err))


def check_desktop_hold(launcher, scratch):
    # (arguments, status of QV_5, whether the window must wait for Enter)
    cases = ((["--desktop"], 0, False), (["--desktop"], 1, True), ([], 1, False), ([], 0, False))
    for args, status, holds in cases:
        code, err, waited = start(launcher, scratch, args, status)
        name = "qv5 %s with QV_5 ending %d" % (" ".join(args), status)
        check(code == status, "%s: status %s" % (name, code))
        check(waited == holds, "%s: %s" % (name, "did not wait for Enter" if holds else "waited"))
        check((PROMPT in err) == holds, "%s: prompt %r" % (name, err))


def check_user_directory(launcher, scratch, shared):
    home = os.path.join(scratch, "data", "qv5")
    with open(os.path.join(home, "config.tps"), "rb") as f:
        lines = f.read().decode().split("\r\n")
    want = [shared + "/prog", shared + "/models", shared + "/tp", shared + "/bgi", home + "/work"]
    check(lines[1:6] == want, "config.tps names %r, not %r" % (lines[1:6], want))
    check(os.stat(os.path.join(home, "work")).st_mode & 0o077 == 0, "the work directory is open to others")
    with open(os.path.join(scratch, "ran")) as f:
        check(f.read().strip() == home, "QV_5 did not start in " + home)


def check_missing_tree(launcher, scratch, shared):
    shutil.rmtree(os.path.join(shared, "prog"))
    code, err, waited = start(launcher, scratch, ["--desktop"])
    check(code == 1 and waited and "not installed" in err and PROMPT in err,
          "a missing shared tree under --desktop: status %s, waited %s, %r" % (code, waited, err))
    # Enter never comes (the input closes): the window still closes.
    code, err, waited = start(launcher, scratch, ["--desktop"], typed="")
    check(code == 1, "a closed input kept the launcher from ending: status %s" % code)


def main():
    if len(sys.argv) != 2:
        print("usage: launcher_test.py LAUNCHER_TEMPLATE")
        return 1
    scratch = tempfile.mkdtemp(prefix="qv5launch")
    try:
        launcher, shared = make_launcher(os.path.abspath(sys.argv[1]), scratch)
        check_arguments(launcher, scratch)
        check_desktop_hold(launcher, scratch)
        check_user_directory(launcher, scratch, shared)
        check_missing_tree(launcher, scratch, shared)
        print("PASS")
        return 0
    except Failed as e:
        print("FAIL: %s" % e)
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
