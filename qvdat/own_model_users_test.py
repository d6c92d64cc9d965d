#!/usr/bin/env python3
"""qvdat --model as two users of the test's own: bob keeps a table as his own
model; mallory would like her pass-through program in bob's history, where
"Вернуть" would run it as bob. Every configuration or program directory that
another user could change is refused in one line that names the path, what is
wrong and the command that mends it, and nothing is kept; the command mends
it, and the model then kept holds the installation's own program.

Usage: own_model_users_test.py QVDAT. Exits 77 (skipped) unless it runs as
root with useradd and setpriv: the package's tree must be root's, and the
users are made for the test."""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from two_users import SKIP, Failed, check, make_users, mend_command, remove_users  # noqa: E402

PACKAGE_VORN = b"the package's pass-through program"
TREE_VORN = b"bob's tree's pass-through program"
MALLORYS_VORN = b"mallory's program"


def write(path, data, mode=0o644, owner=None):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)
    if owner:
        os.chown(path, *owner)


def make_dirs(path, mode=0o755, owner=None):
    os.makedirs(path)
    os.chmod(path, mode)
    if owner:
        os.chown(path, *owner)


def programs(prog, vorn, owner=None):
    make_dirs(prog, owner=owner)
    write(os.path.join(prog, "vorn"), vorn, 0o755, owner)
    write(os.path.join(prog, "vorn.pas"), b"program vorn;\r\n", 0o644, owner)


def config(path, prog, work, owner, mode=0o600):
    base = os.path.dirname(path)
    lines = ["QV-5 installation", prog, base + "/models", base + "/tp", base + "/bgi", work, "20 998", "998", ""]
    write(path, "\r\n".join(lines).encode() + b"\r\n", mode, owner)


class Scene:
    """The package's tree (root's, with a copy of qvdat in its program
    directory), another copy of qvdat, bob's installation of the launcher's
    kind and his tree, mallory's programs, and a table to bring in."""

    def __init__(self, qvdat, scratch, bob, mallory):
        self.scratch = scratch
        self.bob = (pwd.getpwnam(bob).pw_uid, pwd.getpwnam(bob).pw_gid)
        self.mallory = (pwd.getpwnam(mallory).pw_uid, pwd.getpwnam(mallory).pw_gid)
        self.bob_home = pwd.getpwnam(bob).pw_dir
        self.package = os.path.join(scratch, "shared", "prog")
        programs(self.package, PACKAGE_VORN)
        self.package_qvdat = os.path.join(self.package, "qvdat")
        shutil.copy(qvdat, self.package_qvdat)
        make_dirs(os.path.join(scratch, "bin"))
        self.other_qvdat = os.path.join(scratch, "bin", "qvdat")
        shutil.copy(qvdat, self.other_qvdat)
        self.sheet = os.path.join(scratch, "sheet.csv")
        write(self.sheet, b"value\n" + b"".join(b"%d\n" % (i % 9 - 4) for i in range(512)))
        self.mallorys_prog = os.path.join(scratch, "mallory-prog")
        programs(self.mallorys_prog, MALLORYS_VORN, self.mallory)
        self.sticky = os.path.join(scratch, "sticky")
        make_dirs(self.sticky, 0o1777)
        # bob's own of the launcher, where it makes it by default.
        self.bob_qv5 = os.path.join(self.bob_home, ".local", "share", "qv5")
        for d in (".local", ".local/share", ".local/share/qv5", ".local/share/qv5/work"):
            make_dirs(os.path.join(self.bob_home, d), 0o700, self.bob)
        config(os.path.join(self.bob_qv5, "config.tps"), self.package, self.bob_qv5 + "/work", self.bob)
        # bob's installation tree, prog/ beside its config.tps.
        self.tree = os.path.join(self.bob_home, "qv5-home")
        make_dirs(self.tree, owner=self.bob)
        programs(os.path.join(self.tree, "prog"), TREE_VORN, self.bob)
        make_dirs(os.path.join(self.tree, "work"), owner=self.bob)
        config(os.path.join(self.tree, "config.tps"), self.tree + "/prog", self.tree + "/work", self.bob, 0o644)

    def kept(self):
        """The pass-through programs of every model kept in bob's histories."""
        found = []
        for work in (self.bob_qv5 + "/work", self.tree + "/work"):
            history = os.path.join(work, "history")
            for entry in sorted(os.listdir(history)) if os.path.isdir(history) else []:
                with open(os.path.join(history, entry, "signal.exe"), "rb") as f:
                    found.append(f.read())
        return found

    def forget(self):
        for work in (self.bob_qv5 + "/work", self.tree + "/work"):
            shutil.rmtree(os.path.join(work, "history"), ignore_errors=True)

    def run(self, qvdat, cwd, xdg=None, before=None, as_root=False):
        """qvdat from-csv ... --model as bob: status and standard error.
        before: a shell command bob runs first, in the same shell."""
        env = {"PATH": "/usr/bin:/bin", "HOME": self.bob_home, "LANG": "C.UTF-8"}
        if xdg:
            env["XDG_DATA_HOME"] = xdg
        command = [qvdat, "from-csv", self.sheet, "--model", "--ta", "5"]
        if before:
            command = ["sh", "-c", before + '\nexec "$0" "$@"'] + command
        if not as_root:
            command = ["setpriv", "--reuid", str(self.bob[0]), "--regid", str(self.bob[1]), "--clear-groups"] + command
        done = subprocess.run(command, cwd=cwd, env=env, capture_output=True)
        return done.returncode, done.stderr.decode("utf-8", "replace").strip()


def cases(s):
    """(name, set-up run as root, the qvdat, the current directory, XDG_DATA_HOME
    or None, the path the refusal names, how its command mends it: "bob" runs
    it first in his shell, "root" runs it (without sudo), "program" runs it in
    place of qvdat, None: not tried; the program then kept)."""
    tree_config = os.path.join(s.tree, "config.tps")
    bobs_config = os.path.join(s.bob_qv5, "config.tps")
    mallorys_tree = os.path.join(s.scratch, "mallory-tree")

    def planted_in_sticky():
        # mallory's config.tps naming bob's work directory and her programs.
        config(os.path.join(s.sticky, "config.tps"), s.mallorys_prog, s.bob_qv5 + "/work", s.mallory, 0o644)

    def mallorys_tree_of_bobs_work():
        make_dirs(mallorys_tree, owner=s.mallory)
        config(os.path.join(mallorys_tree, "config.tps"), s.mallorys_prog, s.tree + "/work", s.mallory, 0o644)

    def line_2(path, prog):
        config(path, prog, os.path.dirname(path) + "/work", s.bob)

    def mallorys_above():
        above = os.path.join(s.scratch, "mallorys")
        make_dirs(above, owner=s.mallory)
        make_dirs(os.path.join(above, "qv5"), 0o700, s.bob)
        config(os.path.join(above, "qv5", "config.tps"), s.package, s.bob_qv5 + "/work", s.bob)

    def mallorys_link():
        os.symlink(os.path.join(s.bob_home, ".local", "share"), os.path.join(s.sticky, "share"))
        os.lchown(os.path.join(s.sticky, "share"), *s.mallory)

    tree = s.tree
    qv5 = s.bob_qv5
    return [
        ("mallory's config.tps in a shared sticky directory", planted_in_sticky, s.package_qvdat, s.sticky, None,
         s.sticky, "bob", PACKAGE_VORN),
        ("bob's config.tps in a shared sticky directory",
         lambda: config(os.path.join(s.sticky, "config.tps"), s.package, s.bob_qv5 + "/work", s.bob), s.package_qvdat,
         s.sticky, None, s.sticky, "bob", PACKAGE_VORN),
        ("mallory's tree naming bob's work", mallorys_tree_of_bobs_work, s.package_qvdat, mallorys_tree, None,
         mallorys_tree, "bob", PACKAGE_VORN),
        ("mallory's config.tps in bob's tree", lambda: os.chown(tree_config, *s.mallory), s.package_qvdat, tree, None,
         tree_config, "bob", PACKAGE_VORN),
        ("bob's config.tps writable by others", lambda: os.chmod(tree_config, 0o666), s.other_qvdat, tree, None,
         tree_config, "bob", TREE_VORN),
        ("bob's tree's prog open to all", lambda: os.chmod(tree + "/prog", 0o777), s.other_qvdat, tree, None,
         tree + "/prog", "bob", TREE_VORN),
        ("a vorn of mallory's in bob's tree", lambda: os.chown(tree + "/prog/vorn", *s.mallory), s.other_qvdat, tree,
         None, tree + "/prog/vorn", None, None),
        ("bob's tree naming mallory's programs", lambda: line_2(tree_config, s.mallorys_prog), s.other_qvdat, tree,
         None, tree_config, None, None),
        ("bob's own naming mallory's programs", lambda: line_2(bobs_config, s.mallorys_prog), s.package_qvdat,
         s.scratch, None, bobs_config, None, None),
        ("bob's own open to all", lambda: os.chmod(qv5, 0o777), s.package_qvdat, s.scratch, None, qv5, "bob",
         PACKAGE_VORN),
        ("a directory above it mallory's", mallorys_above, s.package_qvdat, s.scratch,
         os.path.join(s.scratch, "mallorys"), os.path.join(s.scratch, "mallorys"), "bob", PACKAGE_VORN),
        ("mallory's link on the way", mallorys_link, s.package_qvdat, s.scratch, os.path.join(s.sticky, "share"),
         os.path.join(s.sticky, "share"), "bob", PACKAGE_VORN),
        ("the package's programs not root's", lambda: os.chown(s.package, *s.bob), s.package_qvdat, s.scratch, None,
         s.package, "root", PACKAGE_VORN),
        ("the package's programs open to all", lambda: os.chmod(s.package, 0o777), s.package_qvdat, s.scratch, None,
         s.package, "root", PACKAGE_VORN),
        ("another qvdat than the package's", lambda: None, s.other_qvdat, s.scratch, None, bobs_config, "program",
         PACKAGE_VORN),
    ]


def check_users(s):
    # What bob is meant to do works, in his tree and anywhere else.
    for qvdat, cwd, vorn in ((s.other_qvdat, s.tree, TREE_VORN), (s.package_qvdat, s.scratch, PACKAGE_VORN)):
        code, said = s.run(qvdat, cwd)
        check(code == 0 and s.kept() == [vorn], "bob's model in %s: %s %r, kept %r" % (cwd, code, said, s.kept()))
        s.forget()
    for name, set_up, qvdat, cwd, xdg, named, mender, vorn in cases(s):
        saved = save(s)
        set_up()
        code, said = s.run(qvdat, cwd, xdg)
        check(code == 2 and s.kept() == [], "%s: not refused (status %s, %r, kept %r)" % (name, code, said, s.kept()))
        check("\n" not in said and said.startswith("qvdat: --model ") and named in said,
              "%s: the refusal is not one line naming %s: %r" % (name, named, said))
        command = mend_command(said)
        if mender == "bob":
            code, said = s.run(qvdat, cwd, xdg, before=command)
        elif mender == "root":
            subprocess.run(["sh", "-c", command.replace("sudo ", "", 1)], check=True)
            code, said = s.run(qvdat, cwd, xdg)
        elif mender == "program":
            code, said = s.run(command, cwd, xdg)
        if mender:
            check(code == 0 and s.kept() == [vorn],
                  "%s: %r did not mend it: status %s, %r, kept %r" % (name, command, code, said, s.kept()))
        restore(s, saved)


def save(s):
    """What the cases change: the trees' files and modes, as root sees them."""
    files = [(p, open(p, "rb").read()) for p in (s.tree + "/config.tps", s.bob_qv5 + "/config.tps")]
    return files + [(p, os.lstat(p)) for p in (s.package, s.tree, s.tree + "/config.tps", s.tree + "/prog",
                                               s.tree + "/prog/vorn", s.bob_qv5, s.bob_qv5 + "/config.tps")]


def restore(s, saved):
    for path, was in saved:
        if isinstance(was, bytes):
            with open(path, "wb") as f:
                f.write(was)
        else:
            os.chown(path, was.st_uid, was.st_gid)
            os.chmod(path, was.st_mode & 0o7777)
    for extra in ("config.tps", "share"):
        if os.path.lexists(os.path.join(s.sticky, extra)):
            os.unlink(os.path.join(s.sticky, extra))
    for extra in ("mallory-tree", "mallorys"):
        shutil.rmtree(os.path.join(s.scratch, extra), ignore_errors=True)
    if os.path.exists(s.tree + "/config.tps.old"):
        os.unlink(s.tree + "/config.tps.old")
    s.forget()


def main():
    if len(sys.argv) != 2:
        print("usage: own_model_users_test.py QVDAT")
        return 1
    if os.geteuid() != 0 or shutil.which("useradd") is None or shutil.which("setpriv") is None:
        print("SKIP: --model is tried as root, with two users it makes (useradd, setpriv)")
        return SKIP
    scratch = tempfile.mkdtemp(prefix="qvdatusers")
    os.chmod(scratch, 0o755)
    users = []
    try:
        users = make_users(scratch, "qvd")
        check_users(Scene(os.path.abspath(sys.argv[1]), scratch, *users))
        print("PASS")
        return 0
    except (Failed, subprocess.CalledProcessError) as e:
        print("FAIL: %s" % e)
        return 1
    finally:
        remove_users(users)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
