#!/usr/bin/env python3
"""The Debian package on this machine: build it with cpack, install it with dpkg,
start qv5 as two users of its own in an 80 x 25 tmux terminal (one with the
default data directory, one with XDG_DATA_HOME), see the title and main screens,
quit; check that each user got a work directory of their own and the shared tree
none, and that qvdat --model keeps a table in the second's history with the
package's vorn; check the menu entry, its icon, the manual pages and (where lintian is
installed) that lintian finds no error; start the menu entry's command under
Xvfb in the C locale with st and with xterm as x-terminal-emulator (set with
update-alternatives and put back); add a class's model with qv5-models as
the first user under sudo would (it is built as that user), install the
package again, and find the model in Load as the second user; then purge
the package, remove the class's models and the users.

Usage: package_e2e.py BUILD_DIR. Exits 77 (skipped) unless it runs as root with
dpkg, cpack and tmux, and QV_PACKAGE_TEST=1 or CI is set, and the package is not
installed already (a real installation is never touched)."""

import ctypes
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import qvtmux  # noqa: E402

SKIP = 77
ROOT = "/usr/lib/qv5"
CLASSES = "/usr/local/lib/qv5/models"
RAMP = """{ A ramp of the class }
function SIGNALF(t: extended): extended;
begin
  SIGNALF := 2 * t / TA - 1;
end;
"""


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


class Failed(Exception):
    pass


def run(*args, check=True, **kw):
    return subprocess.run(list(args), check=check, capture_output=True, text=True, **kw)


class Pane:
    def __init__(self, socket):
        self.socket = socket

    def tmux(self, *args, check=True):
        return run("tmux", "-L", self.socket, *args, check=check).stdout

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "qv", *keys)

    def wait_for(self, what, seconds=20):
        end = time.time() + seconds
        screen = ""
        while time.time() < end:
            screen = self.tmux("capture-pane", "-p", "-t", "qv")
            if all(w in screen for w in what):
                return screen
            time.sleep(0.1)
        raise Failed("waited for %r\n---- screen ----\n%s\n----------------" % (what, screen))


def start_as(user, xdg, on_main_screen=None):
    """qv5 in tmux as user, through su, to the main screen, what
    on_main_screen(pane) does there, and out with Quit."""
    pane = Pane("qv5pkg%d%s" % (os.getpid(), user))
    env = dict(os.environ, TERM="xterm-256color")
    env.pop("COLORTERM", None)
    run("tmux", "-L", pane.socket, "-f", "/dev/null", "new-session", "-d", "-s", "qv", "-x", "80", "-y", "25",
        "bash --norc --noprofile", env=env)
    try:
        pane.keys("PS1='$ '; clear", "Enter")
        setting = "XDG_DATA_HOME=%s " % xdg if xdg else ""
        # --pty: with -c alone su starts a session without a terminal.
        pane.keys("su --pty - %s -c '%sqv5; echo qv5-exit=$?'" % (user, setting), "Enter")
        pane.wait_for(["QV-5", "Ver. 1.0"])
        pane.keys("Space")
        pane.wait_for(["function  signal.inc", "Ta =", "Quit"])
        if on_main_screen:
            on_main_screen(pane)
        pane.keys("Q")
        pane.wait_for(["qv5-exit=0"])
    finally:
        pane.tmux("kill-server", check=False)


def find_in_load(user, xdg, name):
    """qv5 as user, Load, Page Down past the ten shipped names: the class's
    model is there; Esc and Quit."""
    def look(pane):
        pane.keys("L")
        pane.wait_for(["Page Up", "Mouse", "Page Down"])
        pane.keys("End", "Enter")
        pane.wait_for(["Page Up", name, "Page Down"])
        pane.keys("Escape")
    start_as(user, xdg, look)


def add_class_model(user, home, deb):
    """qv5-models add as root for user (as sudo leaves it), the package
    installed again, the model's files still there."""
    source = os.path.join(home, "ramp.inc")
    with open(source, "w") as f:
        f.write(RAMP)
    pw = pwd.getpwnam(user)
    os.chown(source, pw.pw_uid, pw.pw_gid)
    os.chmod(source, 0o600)  # only the teacher reads it: the build runs as the teacher
    env = dict(os.environ, SUDO_UID=str(pw.pw_uid), SUDO_GID=str(pw.pw_gid), SUDO_USER=user)
    said = run("qv5-models", "add", "ramp", source, "--ta", "10", env=env, check=False)
    if said.returncode != 0 or "added ramp in " + CLASSES not in said.stdout:
        raise Failed("qv5-models add: %d %s%s" % (said.returncode, said.stdout, said.stderr))
    again = run("dpkg", "-i", deb, check=False)
    if again.returncode != 0:
        raise Failed("dpkg -i again failed:\n" + again.stdout + again.stderr)
    for ext in ("inc", "exe", "dat"):
        if not os.path.exists(os.path.join(CLASSES, "ramp." + ext)):
            raise Failed("the package's reinstallation took the class's ramp." + ext)


def check_user_tree(user, data_dir):
    home = os.path.join(data_dir, "qv5")
    work = os.path.join(home, "work")
    with open(os.path.join(home, "config.tps"), "rb") as f:
        lines = f.read().decode().split("\r\n")
    want = [ROOT + "/prog", ROOT + "/models", ROOT + "/tp", "/usr/share/qv5/bgi", work]
    if lines[1:6] != want or lines[8] != CLASSES:
        raise Failed("%s's config.tps names %r and %r, not %r and %r" % (user, lines[1:6], lines[8], want, CLASSES))
    uid = pwd.getpwnam(user).pw_uid
    if os.stat(work).st_uid != uid or os.stat(work).st_mode & 0o077:
        raise Failed("%s's work directory is not theirs alone" % user)
    if not os.path.exists(os.path.join(work, "signal.inc")):
        raise Failed("the workbench left no model in %s" % work)
    return work


def keep_a_table(user, xdg, work):
    """qvdat from-csv ... --model as user, from the home directory: kept in the
    history of the user's own installation, with the package's vorn, which
    qvdat takes from where it is installed itself (/usr/bin/qvdat is a link)."""
    home = pwd.getpwnam(user).pw_dir
    sheet = os.path.join(home, "sheet.csv")
    with open(sheet, "w") as f:
        f.write("".join("%d\n" % (i % 7 - 3) for i in range(512)))
    setting = "XDG_DATA_HOME=%s " % xdg if xdg else ""
    said = run("su", "-", user, "-c", "%sqvdat from-csv sheet.csv --model --ta 5" % setting, check=False)
    if said.returncode != 0 or "Load lists it as" not in said.stdout:
        raise Failed("qvdat --model as %s: %d %s%s" % (user, said.returncode, said.stdout, said.stderr))
    history = os.path.join(work, "history")
    with open(os.path.join(ROOT, "prog", "vorn"), "rb") as f:
        vorn = f.read()
    kept = []
    for entry in os.listdir(history):
        with open(os.path.join(history, entry, "signal.exe"), "rb") as f:
            kept += [entry] if f.read() == vorn else []
    if len(kept) != 1:
        raise Failed("qvdat --model kept no model with the package's vorn in " + history)


def check_desktop_files(deb):
    """The menu entry, its icon, a manual page for every page of install/man,
    and no lintian error."""
    entry = "/usr/share/applications/qv5.desktop"
    for path in (entry, "/usr/share/icons/hicolor/scalable/apps/qv5.svg", "/usr/share/icons/hicolor/48x48/apps/qv5.png",
                 "/usr/share/doc/qv5/copyright", "/usr/share/doc/qv5/changelog.gz"):
        if not os.path.exists(path):
            raise Failed("the package installed no " + path)
    with open(entry) as f:
        text = f.read()
    for want in ("Categories=Education;Electronics;", "Icon=qv5", "Terminal=false", "Exec=qv5 --desktop\n"):
        if want not in text:
            raise Failed("the menu entry lacks " + want)
    pages = os.path.join(os.path.dirname(os.path.abspath(__file__)), "man")
    for name in os.listdir(pages):
        path = "/usr/share/man/man%s/%s.gz" % (name.rsplit(".", 1)[-1], name)
        if not os.path.exists(path):
            raise Failed("the package installed no manual page " + path)
    if shutil.which("lintian"):
        said = run("lintian", "--tag-display-limit", "0", deb, check=False).stdout
        errors = [line for line in said.split("\n") if line.startswith("E:")]
        if errors:
            raise Failed("lintian: " + "; ".join(errors))
    return text.split("Exec=", 1)[1].split("\n", 1)[0]


def alternative():
    """How x-terminal-emulator is chosen now: ("auto", None) or ("manual", path)."""
    said = run("update-alternatives", "--query", "x-terminal-emulator", check=False).stdout
    fields = dict(line.split(": ", 1) for line in said.splitlines() if ": " in line)
    return fields.get("Status", "auto"), fields.get("Value")


def put_back(choice):
    status, value = choice
    if status == "manual" and value:
        run("update-alternatives", "--set", "x-terminal-emulator", value, check=False)
    else:
        run("update-alternatives", "--auto", "x-terminal-emulator", check=False)


def environment_of(pid):
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            return dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
    except OSError:
        return {}


def workbench_of(user):
    """The pid of the QV_5 that runs as user, or None."""
    uid = pwd.getpwnam(user).pw_uid
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.stat("/proc/" + name).st_uid == uid and os.readlink("/proc/%s/exe" % name) == ROOT + "/prog/QV_5":
                return int(name)
        except OSError:
            continue
    return None


def parent_of(pid):
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def in_raw_mode(pid):
    """Whether the terminal of the process reads key by key: QV_5 sets that
    once it has flushed what was typed before it started."""
    try:
        fd = os.open(os.readlink("/proc/%d/fd/0" % pid), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError:
        return False
    try:
        return not termios.tcgetattr(fd)[3] & termios.ICANON
    except termios.error:
        return False
    finally:
        os.close(fd)


def take_orphans(on):
    """While on, a process whose parent ends before waiting for it becomes
    this one's child, to be waited for here (PR_SET_CHILD_SUBREAPER)."""
    ctypes.CDLL(None, use_errno=True).prctl(36, 1 if on else 0, 0, 0, 0)


def launcher_status(launcher, terminal_status):
    """How the launcher in the window ended. A terminal that waited for it
    tells by its own status; st may instead read its closed terminal first
    and exit 1 without waiting ("couldn't read from shell"), and the launcher
    is then this process's to wait for."""
    end = time.time() + 10
    while time.time() < end:
        try:
            pid, status = os.waitpid(launcher, os.WNOHANG)
        except ChildProcessError:
            return terminal_status
        if pid == launcher:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.1)
    return None


def start_from_menu(user, command, terminal, keep):
    """The menu entry's command under Xvfb, as the desktop runs it, with the
    terminal as x-terminal-emulator and no locale (as su's login shell has
    none): the window titled QV-5 opens in C.UTF-8, the workbench starts in
    it (st opens at 80 x 24 and cannot grow), and Quit closes it with the
    launcher's status 0. What the terminal wrote to its standard error and a
    picture of the window before each key go into keep, for a failure to be
    read afterwards."""
    for tool in ("Xvfb", "xdotool", terminal, "update-alternatives"):
        if shutil.which(tool) is None:
            print("note: %s is missing; the menu entry is not started with %s" % (tool, terminal))
            return
    work = os.path.join(pwd.getpwnam(user).pw_dir, ".local", "share", "qv5", "work")
    if os.path.exists(os.path.join(work, "signal.inc")):
        os.unlink(os.path.join(work, "signal.inc"))
    said = os.path.join(keep, terminal + ".stderr")
    choice = alternative()
    run("update-alternatives", "--set", "x-terminal-emulator", shutil.which(terminal))
    display = entry = wid = None

    def xdo(*args):
        return display.xdotool(*args, check=False).stdout.split()

    def picture(name):
        run("import", "-window", wid, os.path.join(keep, "%s-%s.png" % (terminal, name)), check=False,
            env=dict(os.environ, DISPLAY=display.name))

    def failed(why):
        with open(said) as f:
            told = f.read()
        left = run("ps", "-o", "pid,ppid,stat,wchan:20,args", "-u", user, check=False).stdout
        return Failed("%s: %s; the terminal said:\n%sthe user's processes:\n%sthe window's pictures are in %s"
                      % (terminal, why, told, left, keep))

    def wait_until(test, seconds):
        end = time.time() + seconds
        while time.time() < end:
            found = test()
            if found:
                return found
            time.sleep(0.1)
        return None

    take_orphans(True)
    try:
        display = qvtmux.Display()
        with open(said, "w") as log:
            entry = subprocess.Popen(["su", "-", user, "-c", "DISPLAY=%s %s" % (display.name, command)],
                                     stdout=log, stderr=subprocess.STDOUT)
        found = wait_until(lambda: xdo("search", "--name", "^QV-5$"), 30)
        if not found:
            raise failed("the menu entry opened no window titled QV-5")
        wid = found[0]
        pid = int((xdo("getwindowpid", wid) or ["0"])[0])
        locale = environment_of(pid).get(b"LC_CTYPE") if pid else b"C.utf8"
        if locale is not None and locale.lower() != b"c.utf8":
            raise failed("the terminal was opened with LC_CTYPE=%r, not C.utf8" % locale)
        # Keys typed before the workbench holds its terminal are flushed.
        workbench = wait_until(lambda: (lambda p: p if p and in_raw_mode(p) else None)(workbench_of(user)), 30)
        if not workbench:
            picture("no-workbench")
            raise failed("the workbench did not start in the menu entry's terminal")
        launcher = parent_of(workbench)
        picture("title")
        xdo("windowfocus", "--sync", wid)
        xdo("key", "space")
        # The title's key copies the demonstration model in.
        if not wait_until(lambda: os.path.exists(os.path.join(work, "signal.inc")), 30):
            picture("after-space")
            raise failed("the workbench copied no model after the title")
        picture("main")
        xdo("windowfocus", "--sync", wid)
        xdo("key", "q")
        if wait_until(lambda: entry.poll() is not None, 30) is None:
            picture("after-q")
            raise failed("the menu entry's terminal did not close after Quit")
        status = launcher_status(launcher, 0 if entry.returncode == 0 else None)
        if status != 0:
            raise failed("the launcher in the window ended with status %s (the terminal's %s)" % (status, entry.returncode))
    finally:
        take_orphans(False)
        if entry is not None and entry.poll() is None:
            entry.kill()
        if display is not None:
            display.close()
        put_back(choice)


def serve_in_a_browser(user, xdg):
    """qv5-web from the package, started by the user: a client on its address
    gets the user's own workbench, started through the launcher."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web", "e2e"))
    import pagetest
    proc = subprocess.Popen(["su", "-", user, "-c", "XDG_DATA_HOME='%s' exec qv5-web --listen 127.0.0.1:0" % xdg],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        url = ""
        while not url.startswith("http://"):
            url = proc.stdout.readline()
            if not url:
                raise Failed("qv5-web printed no address: " + proc.stderr.read())
        port, token = url.split("/")[2].split(":")[1], url.split("/")[3]
        client = pagetest.PlainClient(int(port), "/%s/session?cols=80&rows=25" % token,
                                      "http://127.0.0.1:" + port)
        if client.status != 101:
            raise Failed("qv5-web refused its own page's WebSocket: %r" % client.response)
        end = time.time() + 20
        while time.time() < end and "Пробел".encode() not in client.output:
            if client.frame(0.2) is False:
                break
        client.close()
        if "Пробел".encode() not in client.output:
            raise Failed("the browser's session showed no title screen: %r" % client.output[-300:])
    finally:
        proc.terminate()
        proc.wait(20)


def main():
    if len(sys.argv) != 2:
        print("usage: package_e2e.py BUILD_DIR")
        return 1
    build = os.path.abspath(sys.argv[1])
    if os.environ.get("QV_PACKAGE_TEST") != "1" and not os.environ.get("CI"):
        skip("set QV_PACKAGE_TEST=1 to install the package on this machine")
    if os.geteuid() != 0:
        skip("installing a package needs root")
    for tool in ("dpkg", "cpack", "tmux", "useradd", "su"):
        if shutil.which(tool) is None:
            skip(tool + " is not available")
    if run("dpkg-query", "-W", "-f=${Status}", "qv5", check=False).stdout.startswith("install ok"):
        skip("qv5 is installed on this machine already; the test leaves it alone")

    # A real installation's class's models are never touched.
    classes_before = os.path.exists(os.path.dirname(CLASSES))
    out = tempfile.mkdtemp(prefix="qv5pkg")
    # What a failure leaves to be read, beside the build; a pass removes it.
    keep = os.path.join(build, "package_e2e.failed")
    shutil.rmtree(keep, ignore_errors=True)
    os.makedirs(keep)
    os.chmod(out, 0o755)  # the test users have their homes in it
    users = []
    installed = False
    try:
        made = run("cpack", "-G", "DEB", "-B", out, "--config", os.path.join(build, "CPackConfig.cmake"), check=False)
        debs = [n for n in os.listdir(out) if n.endswith(".deb")]
        if made.returncode != 0 or len(debs) != 1:
            raise Failed("cpack made no package:\n" + made.stdout + made.stderr)
        deb = os.path.join(out, debs[0])
        depends = run("dpkg-deb", "-f", deb, "Depends").stdout
        for need in ("fp-compiler", "ne", "libsdl2-2.0-0", "libpng16-16"):
            if need not in depends:
                raise Failed("the package does not depend on " + need + ": " + depends)

        inst = run("dpkg", "-i", deb, check=False)
        installed = True
        if inst.returncode != 0:
            raise Failed("dpkg -i failed:\n" + inst.stdout + inst.stderr)
        for path in ("/usr/bin/qv5", "/usr/bin/qvdat", "/usr/bin/qv5-models", "/usr/share/man/man1/qvdat.1.gz", ROOT + "/prog/QV_5", ROOT + "/prog/command", ROOT + "/tp/tpc",
                     ROOT + "/bgi/litt.chr", ROOT + "/models/demo.inc", "/usr/bin/qv5-web",
                     "/usr/share/man/man1/qv5-web.1.gz", ROOT + "/web/index.html", ROOT + "/web/xterm.js",
                     ROOT + "/web/addon-image.js"):
            if not os.path.exists(path):
                raise Failed("the package installed no " + path)
        for path in (ROOT + "/config.tps", ROOT + "/work"):
            if os.path.exists(path):
                raise Failed("the shared tree holds " + path)
        menu_command = check_desktop_files(deb)

        for n in range(2):
            user = "qv5e2e%d%d" % (os.getpid() % 100000, n)
            run("useradd", "-m", "-d", os.path.join(out, user), "-s", "/bin/sh", user)
            users.append(user)
        home_a, home_b = (pwd.getpwnam(u).pw_dir for u in users)
        xdg_b = os.path.join(home_b, "data")
        start_as(users[0], None)
        start_as(users[1], xdg_b)
        work_a = check_user_tree(users[0], os.path.join(home_a, ".local", "share"))
        work_b = check_user_tree(users[1], xdg_b)
        if work_a == work_b:
            raise Failed("two users share " + work_a)
        keep_a_table(users[1], xdg_b, work_b)

        # A second start keeps what the first made.
        start_as(users[0], None)
        # A class's model, added by the first user as a teacher, outlives a
        # reinstallation and is in Load for the second.
        if classes_before:
            print("note: %s exists already; the class's models are not tried" % CLASSES)
        else:
            add_class_model(users[0], home_a, deb)
            find_in_load(users[1], xdg_b, "ramp")
        for terminal in ("st", "xterm"):
            start_from_menu(users[0], menu_command, terminal, keep)
        serve_in_a_browser(users[1], xdg_b)
        print("PASS")
        shutil.rmtree(keep, ignore_errors=True)
        return 0
    except (Failed, subprocess.CalledProcessError) as e:
        print("FAIL: %s" % e)
        if isinstance(e, subprocess.CalledProcessError):
            print(e.stdout, e.stderr)
        return 1
    finally:
        if installed:
            run("dpkg", "--purge", "qv5", check=False)
        if not classes_before:
            shutil.rmtree(os.path.dirname(CLASSES), ignore_errors=True)
        for user in users:
            run("userdel", "-r", user, check=False)
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
