"""Helpers of the lab server's tests: a lab of the test's own (its settings,
its users and groups, made here and taken away after), the privileged helper
and the network side started as their systemd units would start them, and a
client of the test's own that logs in and speaks the page's protocol,
answering the terminal's questions as xterm.js and its image addon do."""

import configparser
import grp
import http.client
import os
import pwd
import random
import re
import shutil
import stat
import string
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
sys.path.insert(0, os.path.join(SOURCE, "web", "e2e"))
import pagetest as page_tools  # noqa: E402
import qvtmux as q  # noqa: E402

UNITS = os.path.join(HERE, "..", "system")
MODEL = ["{ %s }", "function SIGNALF(t: extended): extended;", "begin",
         "SIGNALF := 2 * cos(2 * pi * 7 * t / TA);", "end;"]


def need_root_and_tools():
    if os.geteuid() != 0:
        q.skip("the lab's tests make users and control groups and start the helper as root (CI runs them as root)")
    for tool in ("bwrap", "setpriv", "useradd", "userdel", "mkfs.ext4", "ne"):
        if shutil.which(tool) is None and not os.path.exists("/usr/sbin/" + tool) and not os.path.exists("/sbin/" + tool):
            q.skip(tool + " is not installed")
    for controller in ("memory", "pids", "cpu"):
        if not (os.path.isdir("/sys/fs/cgroup/" + controller) or os.path.exists("/sys/fs/cgroup/cgroup.controllers")):
            q.skip("no %s control group on this machine" % controller)


def unit(name, units=UNITS):
    """A unit file's [Service] section as a dict (the last of each name)."""
    c = configparser.ConfigParser(strict=False, interpolation=None, delimiters=("=",))
    c.optionxform = str
    with open(os.path.join(units, name)) as f:
        c.read_string(f.read())
    return dict(c["Service"])


def as_unit_would(name, program, config, user=None, units=UNITS):
    """The command that starts program as the unit starts its ExecStart: its
    user, no new privileges, its bounding set of capabilities."""
    s = unit(name, units)
    cmd = ["setpriv"]
    if s.get("NoNewPrivileges") == "yes":
        cmd.append("--no-new-privs")
    caps = s.get("CapabilityBoundingSet", None)
    if caps is not None:
        kept = ",".join("+" + c.lower().replace("cap_", "", 1) for c in caps.split())
        cmd.append("--bounding-set=-all" + ("," + kept if kept else ""))
    if user is not None:
        cmd += ["--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid, "--clear-groups"]
        cmd += ["--inh-caps=-all"]
    exec_start = s["ExecStart"].split()
    if not exec_start[0].endswith(os.path.basename(program)):
        q.fail("%s starts %s, not %s" % (name, exec_start[0], program))
    return cmd + [program] + [config if a == "/etc/qv5/lab.conf" else a for a in exec_start[1:]]


# What every box covers with an empty file system of its own, besides the
# lab's hidden roots (see web/lab/helper/box.cpp).
BOX_COVERS = ("/tmp", "/var/tmp", "/dev/shm", "/run", "/home")


def covered_in_box(path):
    path = os.path.realpath(path)
    return any(path == c or path.startswith(c + "/") for c in BOX_COVERS)


def reachable_by_all(path):
    """Every directory on the way to path (as far as it exists) lets any user
    through, as the server's user and the students need: not so under root's
    home, 0700, where a clone of root's own lies."""
    path = os.path.realpath(path)
    while not os.path.exists(path):
        path = os.path.dirname(path)
    while True:
        if os.path.isdir(path) and not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        if path == "/":
            return True
        path = os.path.dirname(path)


def private_log(path):
    """A log of the server's, as the journal keeps it: for root alone."""
    return os.fdopen(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600), "a")


def tag():
    return "".join(random.choice(string.ascii_lowercase) for _ in range(3))


class Lab:
    """A lab server of the test's own over the installation tree `home` (the
    qv_install fixture's), with everything it makes under `out`."""

    def __init__(self, home, out, login="file", settings=""):
        need_root_and_tools()
        self.home, self.out = os.path.abspath(home), os.path.abspath(out)
        # A build in a clone under /tmp or a checkout in a home would leave the
        # boxes no workbench to run, and one under root's home the server's
        # user no settings to read: the lab and a copy of the installation
        # are then made where the boxes and that user see them, and taken
        # away after.
        self.moved = None
        if any(covered_in_box(p) or not reachable_by_all(p) for p in (self.home, self.out)):
            self.moved = tempfile.mkdtemp(prefix="qv5-lab-test-", dir="/var/lib")
            os.chmod(self.moved, 0o755)
            self.home = shutil.copytree(self.home, os.path.join(self.moved, "installation"), symlinks=True)
            self.out = os.path.join(self.moved, "lab-of-" + os.path.basename(self.out))
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        os.chmod(self.out, 0o755)
        self.tag = tag()
        self.prefix = "q5%s-" % self.tag
        self.users, self.groups, self.procs = [], [], []
        self.root = os.path.join(self.out, "lab")
        self.helper_log = os.path.join(self.out, "helper.log")
        self.web_log = os.path.join(self.out, "web.log")
        self.port = None
        server_name = "q5%sweb" % self.tag
        self.run(["useradd", "--system", "--user-group", "--no-create-home", "--shell", "/usr/sbin/nologin",
                  server_name])
        self.users.append(server_name)
        self.groups.append(server_name)
        self.server_user = pwd.getpwnam(server_name)
        self.student_group = "q5%sstu" % self.tag
        self.run(["groupadd", self.student_group])
        self.groups.append(self.student_group)
        self.config = os.path.join(self.out, "lab.conf")
        self.passwords = os.path.join(self.out, "passwd")
        with open(self.config, "w") as f:
            f.write("login = %s\ngroup = %s\npassword_file = %s\nstudent_prefix = %s\nlisten = 127.0.0.1:0\n"
                    "helper_socket = %s\nserver_user = %s\nworkspaces = %s\nworkbench = %s\n"
                    "memory = 384M\nprocesses = 96\ncpu_time = 20s\nworkspace_size = 64M\ntmp_size = 16M\n"
                    "file_size = 32M\npam_service = %s\n%s"
                    % (login, self.student_group, self.passwords, self.prefix, os.path.join(self.out, "helper.sock"),
                       server_name, self.root, self.launcher(), "q5%s-pam" % self.tag, settings))
        self.pam_file = None

    def run(self, cmd, **kw):
        r = subprocess.run(cmd, capture_output=True, text=True, **kw)
        if r.returncode != 0:
            q.fail("%s failed: %s%s" % (" ".join(cmd), r.stdout, r.stderr))
        return r.stdout

    def launcher(self):
        """qv5 over the installation tree, as the package's is over /usr/lib/qv5."""
        with open(os.path.join(SOURCE, "install", "qv5.in")) as f:
            text = f.read().replace("@QV_PACKAGE_ROOT@", self.home).replace("@QV_PACKAGE_DATA@", self.home)
        classes = os.path.join(self.out, "classes")
        os.makedirs(classes, exist_ok=True)
        text = text.replace("@QV_CLASS_MODELS@", classes)
        path = os.path.join(self.out, "qv5")
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
        return path

    # ---- students ----

    def add_file_student(self, name, password):
        self.run([os.path.join(self.home, "prog", "qv5-lab-passwd"), "--config", self.config, "add", name, "--stdin"],
                 input=password + "\n")
        self.users.append(self.prefix + name)

    def add_pam_student(self, name, password, in_group=True):
        """An account of the machine's own, with PAM's service for the lab."""
        if self.pam_file is None:
            self.pam_file = "/etc/pam.d/q5%s-pam" % self.tag
            shutil.copy(os.path.join(UNITS, "pam.qv5"), self.pam_file)
        cmd = ["useradd", "--no-create-home", "--shell", "/bin/sh"]
        if in_group:
            cmd += ["--groups", self.student_group]
        self.run(cmd + [name])
        self.users.append(name)
        self.run(["chpasswd"], input="%s:%s\n" % (name, password))

    def student(self, name, password):
        """Logs in and opens the workbench: the client at its main screen."""
        status, cookie, text = self.login(name, password)
        if status != 200 or not cookie:
            q.fail("%s could not log in: %d %s\n%s" % (name, status, text, self.logs()))
        c = Client(self.port, cookie, self.origin)
        if c.status != 101:
            q.fail("%s's WebSocket was refused: %r" % (name, c.response))
        c.cookie = cookie
        c.logged_in = time.time()
        c.must_see("Пробел", 60)
        c.keys(" ")
        c.must_see("Fc = ", 60)
        c.quiet(0.5)
        return c

    def student_again(self, name, password):
        """A second login of a student whose workbench runs: the client on it."""
        status, cookie, text = self.login(name, password)
        if status != 200 or not cookie:
            q.fail("%s could not log in again: %d %s" % (name, status, text))
        c = Client(self.port, cookie, self.origin)
        if c.status != 101:
            q.fail("%s's second WebSocket was refused: %r" % (name, c.response))
        c.cookie, c.logged_in = cookie, time.time()
        c.must_see("Fc = ", 60)
        c.quiet(0.5)
        return c

    def model_program(self, name, script):
        """The student's model program, as if built: a shell script."""
        path = os.path.join(self.work_dir(name), "signal.exe")
        with open(path, "w") as f:
            # It runs where the workbench runs; its own directory is the work directory.
            f.write('#!/bin/sh\ncd "$(dirname "$0")" || exit 9\n' + script + "\n")
        u = pwd.getpwnam(self.prefix + name) if self.prefix + name in [p.pw_name for p in pwd.getpwall()] else pwd.getpwnam(name)
        os.chown(path, u.pw_uid, u.pw_gid)
        os.chmod(path, 0o700)

    def processes_of(self, name):
        """The processes running under the student's uid."""
        uid = os.stat(self.workspace(name)).st_uid
        pids = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.stat("/proc/" + entry).st_uid == uid:
                        pids.append(int(entry))
                except OSError:
                    pass
        return pids

    def workspace(self, name):
        return os.path.join(self.root, "students", name)

    def work_dir(self, name):
        return os.path.join(self.workspace(name), "qv5", "work")

    # ---- the two parts, as their units start them ----

    def start(self):
        helper = os.path.join(self.home, "prog", "qv5-lab-helper")
        web = os.path.join(self.home, "prog", "qv5-web")
        self.helper = subprocess.Popen(as_unit_would("qv5-lab-helper.service", helper, self.config),
                                       stdout=subprocess.DEVNULL, stderr=private_log(self.helper_log))
        self.procs.append(self.helper)
        sock = os.path.join(self.out, "helper.sock")
        end = time.time() + q.patience(10)
        while time.time() < end and not os.path.exists(sock):
            if self.helper.poll() is not None:
                q.fail("the helper did not start:\n" + self.logs())
            time.sleep(0.05)
        env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
        self.web = subprocess.Popen(as_unit_would("qv5-lab.service", web, self.config, self.server_user),
                                    stdout=subprocess.PIPE, stderr=private_log(self.web_log), env=env, text=True)
        self.procs.append(self.web)
        line = self.web.stdout.readline()
        m = re.search(r"listens on 127\.0\.0\.1:(\d+)", line)
        if not m:
            q.fail("the network side did not start: %r\n%s" % (line, self.logs()))
        self.port = int(m.group(1))
        self.origin = "http://127.0.0.1:%d" % self.port

    def stop(self):
        """As systemctl stop: the network side, then the helper (SIGTERM, which
        hangs the workbenches up), each waited for."""
        for p in (getattr(self, "web", None), getattr(self, "helper", None)):
            if p is not None and p.poll() is None:
                p.terminate()
                try:
                    p.wait(q.patience(40))
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

    def logs(self):
        text = ""
        for path in (self.helper_log, self.web_log):
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text += "---- %s ----\n%s" % (os.path.basename(path), f.read())
        return text

    def wait_logged(self, text, seconds=20):
        end = time.time() + q.patience(seconds)
        while time.time() < end:
            if text in self.logs():
                return
            time.sleep(0.1)
        q.fail("never logged %r:\n%s" % (text, self.logs()))

    def cleanup(self):
        self.stop()
        # The workspaces' file systems, the students' control groups, the users.
        with open("/proc/self/mountinfo") as f:
            mounts = [l.split()[4] for l in f if self.root in l]
        for m in sorted(mounts, reverse=True):
            subprocess.run(["umount", "-l", m], capture_output=True)
        for user in self.users + [u.pw_name for u in pwd.getpwall() if u.pw_name.startswith(self.prefix)]:
            subprocess.run(["userdel", user], capture_output=True)
        for g in self.groups + [g.gr_name for g in grp.getgrall() if g.gr_name.startswith(self.prefix)]:
            subprocess.run(["groupdel", g], capture_output=True)
        if self.pam_file:
            os.unlink(self.pam_file)
        if self.moved:
            shutil.rmtree(self.moved, ignore_errors=True)

    # ---- HTTP ----

    def request(self, method, path, body=None, headers=None, peer_headers=True):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=q.patience(60))
        h = {"Origin": self.origin} if peer_headers else {}
        h.update(headers or {})
        if body is not None:
            h["Content-Type"] = "application/x-www-form-urlencoded"
        c.request(method, path, body=body, headers=h)
        r = c.getresponse()
        data = r.read()
        c.close()
        return r.status, dict(r.getheaders()), data

    def login(self, name, password, headers=None):
        """The status, the session cookie (or None) and the answer's text."""
        body = urllib.parse.urlencode({"name": name, "password": password})
        status, head, data = self.request("POST", "/login", body, headers)
        m = re.match(r"qv5_session=([0-9a-f]+);", head.get("Set-Cookie", ""))
        return status, m.group(1) if m else None, data.decode(errors="replace")


# ---------------------------------------------------------------- the client

# What xterm.js with its image addon answers (WEB.md), for cells of 10 x 19.
ANSWERS = [
    (b"\x1b[14t", b"\x1b[4;475;800t"),
    (b"\x1b[16t", b"\x1b[6;19;10t"),
    (b"\x1b[18t", b"\x1b[8;25;80t"),
    (b"\x1b[?1016$p", b"\x1b[?1016;2$y"),
    (b"\x1b[>c", b"\x1b[>0;276;0c"),
    (b"\x1b[>0c", b"\x1b[>0;276;0c"),
    (b"\x1b[c", b"\x1b[?62;4;9;22c"),
    (b"\x1b[0c", b"\x1b[?62;4;9;22c"),
    (b"\x1b[6n", b"\x1b[1;1R"),
    (b"\x1b[>0q", b"\x1bP>|xterm.js(6.0.0)\x1b\\"),
]

# The end of a sixel picture (ST).
PICTURE_END = b"\x1b\\"


class Client(page_tools.PlainClient):
    """A browser's tab as far as the server sees it: the WebSocket with the
    cookie and the origin, the page's messages, the terminal's answers."""

    def __init__(self, port, cookie, origin, cols=80, rows=25):
        super().__init__(port, "/session?cols=%d&rows=%d&w=%d&h=%d" % (cols, rows, cols * 10, rows * 19), origin,
                         ["Cookie: qv5_session=" + cookie] if cookie else [])
        self.scanned = 0

    def answer_questions(self):
        # Questions may be split across frames: scan from a little before the new part.
        start = max(0, self.scanned - 16)
        for ask, reply in ANSWERS:
            at = self.output.find(ask, start)
            while at >= 0:
                if at + len(ask) > self.scanned:
                    self.keys(reply)
                at = self.output.find(ask, at + 1)
        self.scanned = len(self.output)

    def parse(self):
        got = super().parse()
        if len(self.output) > self.scanned:
            self.answer_questions()
        return got

    def pump(self, timeout):
        """Takes one frame (or waits up to timeout); False once closed."""
        try:
            return self.frame(timeout)
        except OSError:
            return False

    def wait_output(self, text, seconds=30, since=0):
        want = text.encode() if isinstance(text, str) else text
        end = time.time() + q.patience(seconds)
        while time.time() < end:
            if want in self.output[since:]:
                return True
            if self.pump(0.1) is False:
                break
        return False

    def must_see(self, text, seconds=30, since=0):
        if not self.wait_output(text, seconds, since):
            tail = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", " ", self.output[since:].decode(errors="replace"))[-800:]
            q.fail("the client never got %r (notices %r); the last output:\n%s" % (text, self.notices, tail))

    def quiet(self, seconds=0.5, most=20):
        """Until no output has come for a while."""
        end = time.time() + q.patience(most)
        last = time.time()
        while time.time() < end and time.time() - last < seconds:
            if self.pump(0.05):
                last = time.time()

    def close(self):
        try:
            self.s.close()
        except OSError:
            pass


def rerun_model(c):
    """Ta and its highlighted item: the model program runs again. The output
    from here on."""
    mark = len(c.output)
    c.keys("T")
    c.must_see("[ms]", 30, mark)
    c.quiet(0.3)
    c.keys("\r")
    return mark


def open_spectrum(c):
    """Graph, then its spectrum: the cursor is there to be stepped."""
    mark = len(c.output)
    c.keys("g")
    c.must_see(b"\x1bP", 60, mark)
    c.quiet(0.5)
    c.keys("y")
    c.quiet(0.5)
    c.keys("\r")
    c.quiet(0.8)


def cursor_step(c, key=b"\x1b[C", seconds=20):
    """One cursor step: the seconds from the key to the end of the picture's update."""
    mark = len(c.output)
    began = time.monotonic()
    c.keys(key)
    if not c.wait_output(PICTURE_END, seconds, mark):
        q.fail("a cursor step brought no picture: %r" % c.output[mark:][-200:])
    return time.monotonic() - began


def edit_model(c, work_dir, title, seconds=120):
    """Edit: the old model erased in ne, a new one typed, saved and left; the
    workbench builds and runs it (signal.dat changes)."""
    dat = os.path.join(work_dir, "signal.dat")
    before = os.stat(dat).st_mtime_ns if os.path.exists(dat) else 0
    mark = len(c.output)
    c.keys("E")
    c.must_see("signal.inc", 60, mark)
    c.quiet(0.5)
    c.keys("\x19" * 30)  # Ctrl+Y: ne deletes a line
    c.quiet(0.3)
    lines = [MODEL[0] % title] + MODEL[1:]
    for line in lines:
        c.keys(line + "\r")
        time.sleep(0.02)
    c.quiet(0.3)
    c.keys("\x13")  # Ctrl+S
    c.quiet(0.3)
    c.keys("\x11")  # Ctrl+Q
    end = time.time() + q.patience(seconds)
    while time.time() < end:
        if os.path.exists(dat) and os.stat(dat).st_mtime_ns != before:
            break
        c.pump(0.1)
    else:
        q.fail("the model was not built and run: " + c.output[-800:].decode(errors="replace"))
    c.must_see("Fc = ", 60, mark)
