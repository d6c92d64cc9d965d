"""What the tests that run as root with two users of their own (bob, and
mallory who would like bob to run her programs) share: the users made and
removed, the failure a check ends with, the command at the end of a refusal."""

import os
import subprocess

SKIP = 77


class Failed(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failed(what)


def make_users(scratch, tag):
    """bob's and mallory's users, named after tag and this process, their
    homes in scratch."""
    users = []
    for role in ("bob", "mallory"):
        user = "%s%d%s" % (tag, os.getpid() % 100000, role[0])
        subprocess.run(["useradd", "-m", "-d", os.path.join(scratch, "home-" + role), "-s", "/bin/sh", user],
                       check=True, capture_output=True)
        users.append(user)
    return users


def remove_users(users):
    for user in users:
        subprocess.run(["userdel", "-r", user], capture_output=True)


def mend_command(line):
    """The command at the end of a refusal: what follows its last ": "."""
    return line.rsplit(": ", 1)[-1]
