#!/usr/bin/env python3
"""The launcher qv5 over a shared tree of its own (a stand-in QV_5 that ends
with the status it is told): its arguments; the user's directory it makes;
--desktop, which opens x-terminal-emulator with -T and -e alone, in a UTF-8
locale where the user's names no charset; the window's start, which keeps a
failed start's window open until Enter; and, as two users of the test's own,
every installation that another user could change refused in one line that
names the path, what is wrong and the command that mends it, the command
mending it.

Usage: launcher_test.py LAUNCHER_TEMPLATE (install/qv5.in). Exits 77
(skipped) unless it runs as root with useradd: the shared tree must be root's,
and the second user is made for the test."""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from two_users import SKIP, Failed, check, make_users, mend_command, remove_users  # noqa: E402

PROMPT = "Нажмите Enter, чтобы закрыть окно."


def write(path, text, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


class Tree:
    """A shared tree like the package's, its launcher, and a stand-in
    x-terminal-emulator that writes down how it was started."""

    def __init__(self, template, scratch):
        self.scratch = scratch
        self.shared = os.path.join(scratch, "shared")
        for d in ("prog", "tp", "models", "bgi"):
            os.makedirs(os.path.join(self.shared, d))
        write(os.path.join(self.shared, "prog", "QV_5"),
              '#!/bin/sh\npwd > "$QV_TEST_RAN"\nexit "${QV_TEST_STATUS:-0}"\n', 0o755)
        with open(template) as f:
            text = f.read().replace("@QV_PACKAGE_ROOT@", self.shared)
        self.data = os.path.join(scratch, "share")
        os.makedirs(os.path.join(self.data, "bgi"))
        text = text.replace("@QV_PACKAGE_DATA@", self.data)
        self.classes = os.path.join(scratch, "classes")
        text = text.replace("@QV_CLASS_MODELS@", self.classes)
        self.launcher = os.path.join(scratch, "qv5")
        write(self.launcher, text, 0o755)
        self.bin = os.path.join(scratch, "bin")
        os.mkdir(self.bin)
        write(os.path.join(self.bin, "x-terminal-emulator"),
              '#!/bin/sh\n{ printf "%s\\n" "$@"; echo "LC_ALL=${LC_ALL-}"; echo "LC_CTYPE=${LC_CTYPE-}"; }'
              ' > "$QV_TEST_TERMINAL"\n', 0o755)
        self.ran = os.path.join(scratch, "ran")
        # Every user reaches the tree, as they reach /usr/lib.
        os.chmod(scratch, 0o755)

    def start(self, args, env=None, status=0, typed=None, user=None, before=None):
        """The launcher's exit status, standard error, whether it was still
        waiting when its input was left open for a while, and whether QV_5 ran.
        before: a shell command run first, in the same shell."""
        base = {"PATH": self.bin + ":/usr/bin:/bin", "QV_TEST_STATUS": str(status), "QV_TEST_RAN": self.ran,
                "QV_TEST_TERMINAL": os.path.join(self.scratch, "terminal")}
        preexec = None
        if user is not None:
            pw = pwd.getpwnam(user)
            base.update(HOME=pw.pw_dir, USER=user, LOGNAME=user)

            def preexec():
                os.setgroups([])
                os.setgid(pw.pw_gid)
                os.setuid(pw.pw_uid)
        else:
            base.update(HOME=os.path.join(self.scratch, "home"), XDG_DATA_HOME=os.path.join(self.scratch, "data"))
        base.update(env or {})
        command = [self.launcher] + args
        if before:
            command = ["sh", "-c", before + '\nexec "$0" "$@"'] + command
        # The stand-in QV_5 writes where the user can.
        write(self.ran, "", 0o666)
        p = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=base, preexec_fn=preexec)
        waited = False
        try:
            p.wait(timeout=1.5)
        except subprocess.TimeoutExpired:
            waited = True
        _, err = p.communicate(input=(typed if typed is not None else "\n").encode(), timeout=10)
        with open(self.ran) as f:
            ran = f.read().strip()
        return p.returncode, err, waited, ran


def text(err):
    return err.decode("utf-8", "replace")


def check_arguments(tree):
    for args, status in ((["--help"], 0), (["-h"], 0), (["--bogus"], 2), (["--desktop", "x"], 2), (["x"], 2)):
        code, err, _, _ = tree.start(args)
        check(code == status, "qv5 %s: status %s, not %s (%s)" % (" ".join(args), code, status, text(err)))
        if status == 2:
            check(text(err).count("\n") == 1 and "qv5 --help" in text(err),
                  "qv5 %s: no one-line pointer to --help: %r" % (" ".join(args), text(err)))
    code, err, _, _ = tree.start(["--help"])
    check("XDG_DATA_HOME" in text(err) and "--desktop" in text(err), "qv5 --help: %r" % text(err))


def check_charset():
    """The launcher's Russian lines in an 8-bit locale are in its charset."""
    if shutil.which("localedef") is None or not os.path.isdir("/usr/share/i18n/locales"):
        print("note: localedef or the locale sources are missing; the KOI8-R lines are not tried")
        return None
    where = tempfile.mkdtemp(prefix="qv5loc")
    made = subprocess.run(["localedef", "-f", "KOI8-R", "-i", "ru_RU", os.path.join(where, "ru_RU.KOI8-R")],
                          capture_output=True)
    if made.returncode not in (0, 1):  # 1: made, with warnings
        print("note: no KOI8-R locale could be made; its lines are not tried")
        shutil.rmtree(where)
        return None
    return where


def check_locale(tree, koi8):
    """--desktop opens the terminal with -T and -e alone, with a UTF-8 locale
    where the user's names no charset, and only then."""
    record = os.path.join(tree.scratch, "terminal")
    cases = [({}, ("LC_ALL=", "LC_CTYPE=C.utf8")), ({"LANG": "C"}, ("LC_ALL=", "LC_CTYPE=C.utf8")),
             ({"LC_ALL": "POSIX"}, ("LC_ALL=C.utf8", "LC_CTYPE=")), ({"LANG": "C.UTF-8"}, ("LC_ALL=", "LC_CTYPE="))]
    if koi8:
        cases.append(({"LOCPATH": koi8, "LC_ALL": "ru_RU.KOI8-R"}, ("LC_ALL=ru_RU.KOI8-R", "LC_CTYPE=")))
    for env, locale in cases:
        if os.path.exists(record):
            os.unlink(record)
        code, err, _, ran = tree.start(["--desktop"], env=env)
        check(code == 0 and not ran, "qv5 --desktop under %r: status %s, %r" % (env, code, text(err)))
        with open(record) as f:
            said = f.read().split("\n")
        want = ["-T", "QV-5", "-e", tree.launcher, "--in-window"]
        check(said[:5] == want, "qv5 --desktop opened %r, not %r" % (said[:5], want))
        check(tuple(said[5:7]) == locale, "qv5 --desktop under %r: the terminal got %r, not %r" % (env, said[5:7], locale))
    if koi8:
        code, err, _, _ = tree.start(["--bogus"], env={"LOCPATH": koi8, "LC_ALL": "ru_RU.KOI8-R"})
        check(err.decode("koi8-r", "replace").startswith("qv5: неизвестный аргумент"),
              "the refusal in a KOI8-R locale: %r" % err)
        # A whole start there, with the sticky /tmp above the user's directory:
        # the tools whose answers the launcher reads speak Russian in it too.
        code, err, _, ran = tree.start([], env={"LOCPATH": koi8, "LC_ALL": "ru_RU.KOI8-R"})
        check(code == 0 and ran, "a start in a KOI8-R locale: status %s, %r" % (code, err.decode("koi8-r", "replace")))
    # A PATH with what the launcher uses, and no terminal emulator.
    bare = os.path.join(tree.scratch, "bare")
    os.mkdir(bare)
    for tool in ("sh", "locale", "grep", "id", "iconv", "sed", "dirname", "realpath", "find", "mkdir", "stat"):
        os.symlink(shutil.which(tool), os.path.join(bare, tool))
    code, err, _, _ = tree.start(["--desktop"], env={"PATH": bare})
    check(code == 1 and "x-terminal-emulator" in text(err) and "apt install" in text(err),
          "qv5 --desktop without a terminal emulator: %s %r" % (code, text(err)))


def check_window_hold(tree):
    # (arguments, status of QV_5, whether the window must wait for Enter)
    cases = ((["--in-window"], 0, False), (["--in-window"], 1, True), ([], 1, False), ([], 0, False))
    for args, status, holds in cases:
        code, err, waited, ran = tree.start(args, status=status)
        name = "qv5 %s with QV_5 ending %d" % (" ".join(args), status)
        check(code == status and ran, "%s: status %s, ran %r" % (name, code, ran))
        check(waited == holds, "%s: %s" % (name, "did not wait for Enter" if holds else "waited"))
        check((PROMPT in text(err)) == holds, "%s: prompt %r" % (name, text(err)))


def check_user_directory(tree):
    home = os.path.join(tree.scratch, "data", "qv5")
    with open(os.path.join(home, "config.tps"), "rb") as f:
        lines = f.read().decode().split("\r\n")
    shared = tree.shared
    want = [shared + "/prog", shared + "/models", shared + "/tp", tree.data + "/bgi", home + "/work"]
    check(lines[1:6] == want, "config.tps names %r, not %r" % (lines[1:6], want))
    check(lines[8] == tree.classes, "line 9 of config.tps names %r, not the class's models" % lines[8])
    # A config.tps of an earlier version, without line 9, is written again.
    with open(os.path.join(home, "config.tps"), "wb") as f:
        f.write("\r\n".join(lines[:8]).encode() + b"\r\n")
    code, _, _, _ = tree.start([])
    with open(os.path.join(home, "config.tps"), "rb") as f:
        again = f.read().decode().split("\r\n")
    check(code == 0 and again[1:6] == want and again[8] == tree.classes,
          "a config.tps without line 9 was not written again: %r" % again)
    for path in (home, os.path.join(home, "work"), os.path.join(home, "config.tps")):
        check(os.stat(path).st_mode & 0o077 == 0, "%s is open to others" % path)
    code, _, _, ran = tree.start([])
    check(code == 0 and ran == home, "QV_5 did not start in " + home)


def check_missing_tree(tree):
    os.rename(os.path.join(tree.shared, "prog", "QV_5"), os.path.join(tree.shared, "prog", "QV_5.away"))
    try:
        code, err, waited, _ = tree.start(["--in-window"])
        check(code == 1 and waited and "не установлено" in text(err) and PROMPT in text(err),
              "a missing shared tree in the window: status %s, waited %s, %r" % (code, waited, text(err)))
        # Enter never comes (the input closes): the window still closes.
        code, err, waited, _ = tree.start(["--in-window"], typed="")
        check(code == 1, "a closed input kept the launcher from ending: status %s" % code)
    finally:
        os.rename(os.path.join(tree.shared, "prog", "QV_5.away"), os.path.join(tree.shared, "prog", "QV_5"))


# ---------------------------------------------------------------------------
# Two users: bob starts the workbench, mallory would like to run code as bob.

def as_user(user, *command):
    pw = pwd.getpwnam(user)
    subprocess.run(["setpriv", "--reuid", str(pw.pw_uid), "--regid", str(pw.pw_gid), "--clear-groups", *command],
                   check=True, capture_output=True)


def planted_installation(tree, mallory, place):
    """mallory's qv5 directory at place, open to all, with a config.tps whose
    compile directory holds a tpc of mallory's."""
    home = os.path.join(place, "qv5")
    tp = os.path.join(place, "tp")
    as_user(mallory, "mkdir", "-m", "777", home, tp)
    as_user(mallory, "sh", "-c", 'printf "#!/bin/sh\\necho owned\\n" > "$0/tpc"; chmod 755 "$0/tpc"', tp)
    lines = ["x", tree.shared + "/prog", tree.shared + "/models", tp, tree.data + "/bgi", home + "/work", "20 998", "998"]
    as_user(mallory, "sh", "-c", 'printf "%s\\r\\n" "$@" > "$0"/config.tps; mkdir -m 777 "$0/work"', home, *lines)


def two_user_cases(tree, bob, mallory):
    """(name, set-up run as root given bob's case directory, XDG_DATA_HOME for
    bob or None for the default, the path the refusal names, who runs the
    command it gives: bob, root or None)."""
    scratch = tree.scratch
    bob_home = pwd.getpwnam(bob).pw_dir
    bob_ids = (pwd.getpwnam(bob).pw_uid, pwd.getpwnam(bob).pw_gid)
    mallory_ids = (pwd.getpwnam(mallory).pw_uid, pwd.getpwnam(mallory).pw_gid)
    sticky = os.path.join(scratch, "sticky")

    def shared_sticky(_):
        os.makedirs(sticky, exist_ok=True)
        os.chmod(sticky, 0o1777)

    def bobs_own(case, mode=0o700):
        os.mkdir(case)
        os.chown(case, *bob_ids)
        os.chmod(case, mode)

    def installed(case):
        """bob's case directory with an installation the launcher made."""
        bobs_own(case)
        code, err, _, _ = tree.start([], env={"XDG_DATA_HOME": case}, user=bob)
        check(code == 0, "bob's first start in %s: %s %r" % (case, code, text(err)))

    def line_of_config(case, n, value):
        installed(case)
        path = os.path.join(case, "qv5", "config.tps")
        with open(path, "rb") as f:
            lines = f.read().split(b"\r\n")
        lines[n - 1] = value.encode()
        with open(path, "wb") as f:
            f.write(b"\r\n".join(lines))

    def mallorys_above(case):
        above = os.path.join(scratch, "mallorys")
        os.makedirs(above, exist_ok=True)
        os.chown(above, *mallory_ids)
        os.chmod(above, 0o755)
        bobs_own(os.path.join(above, os.path.basename(case)))

    def group_writable_above(case):
        above = os.path.join(scratch, "group")
        os.makedirs(above, exist_ok=True)
        os.chmod(above, 0o775)
        bobs_own(os.path.join(above, os.path.basename(case)))

    def linked_to_mallorys(case):
        os.makedirs(os.path.join(scratch, "mallorys-open"), exist_ok=True)
        target = os.path.join(scratch, "mallorys-open", os.path.basename(case))
        os.mkdir(target)
        os.chown(target, *mallory_ids)
        os.chmod(target, 0o777)
        os.symlink(target, case)
        os.lchown(case, *bob_ids)

    def mallorys_link_to_bobs(case):
        """A link of mallory's in a shared sticky directory that leads to a
        directory of bob's: every check passes on bob's directory, and
        mallory may point her link at her own one at any time after."""
        shared_sticky(case)
        target = os.path.join(scratch, "bobs-" + os.path.basename(case))
        bobs_own(target)
        as_user(mallory, "ln", "-s", target, os.path.join(sticky, "link-" + os.path.basename(case)))

    def bobs_file(path, mode, owner=bob_ids):
        installed(os.path.dirname(os.path.dirname(os.path.dirname(path))))
        write(path, "", mode)
        os.chown(path, *owner)

    def chown_in(case, name):
        installed(case)
        os.chown(os.path.join(case, "qv5", name), *mallory_ids)

    def chmod_in(case, name, mode):
        installed(case)
        os.chmod(os.path.join(case, "qv5", name), mode)

    def package_dir(mode=None, owner=None):
        def set_up(_):
            tp = os.path.join(tree.shared, "tp")
            if mode is not None:
                os.chmod(tp, mode)
            if owner is not None:
                os.chown(tp, *owner)
        return set_up

    above = lambda name: lambda case: os.path.join(scratch, name, os.path.basename(case))  # noqa: E731
    inside = lambda *names: lambda case: os.path.join(case, "qv5", *names)  # noqa: E731
    return [
        ("mallory's directory in a shared sticky one",
         lambda case: (shared_sticky(case), planted_installation(tree, mallory, sticky)), lambda case: sticky,
         lambda case: os.path.join(sticky, "qv5"), "bob"),
        ("bob's directory in a shared sticky one is taken", shared_sticky,
         lambda case: os.path.join(sticky, os.path.basename(case)), None, None),
        ("bob's directory open to all", lambda case: bobs_own(case, 0o777), lambda case: case, lambda case: case, "bob"),
        ("a directory above it owned by mallory", mallorys_above, above("mallorys"),
         lambda case: os.path.join(scratch, "mallorys"), "bob"),
        ("a directory above it writable by a group", group_writable_above, above("group"),
         lambda case: os.path.join(scratch, "group"), "root"),
        ("a link to mallory's open directory", linked_to_mallorys, lambda case: case, lambda case: case, "bob"),
        ("mallory's link to bob's own directory", mallorys_link_to_bobs,
         lambda case: os.path.join(sticky, "link-" + os.path.basename(case)),
         lambda case: os.path.join(sticky, "link-" + os.path.basename(case)), "bob"),
        ("config.tps writable by others", lambda case: chmod_in(case, "config.tps", 0o666), lambda case: case,
         inside("config.tps"), "bob"),
        ("the work directory mallory's", lambda case: chown_in(case, "work"), lambda case: case, inside("work"), "bob"),
        ("a model program open to all", lambda case: bobs_file(inside("work", "signal.exe")(case), 0o777),
         lambda case: case, inside("work", "signal.exe"), "bob"),
        ("a model program mallory's", lambda case: bobs_file(inside("work", "signal.exe")(case), 0o755, mallory_ids),
         lambda case: case, inside("work", "signal.exe"), "bob"),
        ("config.tps naming another compile directory",
         lambda case: line_of_config(case, 4, os.path.join(case, "tp")), lambda case: case, inside("config.tps"), "bob"),
        ("config.tps naming another program directory",
         lambda case: line_of_config(case, 2, "/tmp"), lambda case: case, inside("config.tps"), "bob"),
        ("config.tps naming other class models",
         lambda case: line_of_config(case, 9, os.path.join(case, "classes")), lambda case: case, inside("config.tps"),
         "bob"),
        ("the package's compile directory open to all", package_dir(mode=0o777), lambda case: case,
         lambda case: os.path.join(tree.shared, "tp"), "root"),
        ("the package's compile directory not root's", package_dir(owner=bob_ids), lambda case: case,
         lambda case: os.path.join(tree.shared, "tp"), "root"),
    ], bob_home


def check_two_users(tree, bob, mallory):
    cases, bob_home = two_user_cases(tree, bob, mallory)
    for n, (name, set_up, xdg, named, mender) in enumerate(cases):
        case = os.path.join(bob_home, "case%d" % n)
        set_up(case)
        where = xdg(case)
        env = {"XDG_DATA_HOME": where}
        code, err, waited, ran = tree.start([], env=env, user=bob)
        said = text(err).strip()
        if named is None:
            check(code == 0 and ran == os.path.join(where, "qv5"), "%s: status %s, %r" % (name, code, said))
            continue
        path = named(case)
        check(code == 1 and not ran, "%s: the launcher went on (status %s, ran %r)" % (name, code, ran))
        check(said.count("\n") == 0 and said.startswith("qv5: ") and path in said,
              "%s: the refusal is not one line naming %s: %r" % (name, path, said))
        command = mend_command(said)
        if mender == "root":
            subprocess.run(["sh", "-c", command.replace("sudo ", "", 1)], check=True)
            code, err, _, ran = tree.start([], env=env, user=bob)
        else:
            code, err, _, ran = tree.start([], env=env, user=bob, before=command)
        check(code == 0 and ran, "%s: %r did not mend it: status %s, %r" % (name, command, code, text(err)))
        package_dir_back(tree)


def package_dir_back(tree):
    tp = os.path.join(tree.shared, "tp")
    os.chown(tp, 0, 0)
    os.chmod(tp, 0o755)


def main():
    if len(sys.argv) != 2:
        print("usage: launcher_test.py LAUNCHER_TEMPLATE")
        return 1
    if os.geteuid() != 0 or shutil.which("useradd") is None or shutil.which("setpriv") is None:
        print("SKIP: the launcher is tried as root, with a second user it makes (useradd, setpriv)")
        return SKIP
    scratch = tempfile.mkdtemp(prefix="qv5launch")
    koi8 = None
    users = []
    try:
        tree = Tree(os.path.abspath(sys.argv[1]), scratch)
        koi8 = check_charset()
        check_arguments(tree)
        check_locale(tree, koi8)
        check_window_hold(tree)
        check_user_directory(tree)
        check_missing_tree(tree)
        users = make_users(scratch, "qv5l")
        check_two_users(tree, *users)
        print("PASS")
        return 0
    except (Failed, subprocess.CalledProcessError) as e:
        print("FAIL: %s" % e)
        return 1
    finally:
        remove_users(users)
        shutil.rmtree(scratch, ignore_errors=True)
        if koi8:
            shutil.rmtree(koi8, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
