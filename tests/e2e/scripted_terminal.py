"""A terminal played by a test on a pseudo-terminal: it runs a program on the
far side as that program's controlling terminal, answers the program's
questions from a script (in pieces where the script cuts them, as a slow link
delivers them), keeps every byte the program sent, and types, resizes and
signals as a user and the system would."""

import fcntl
import os
import shutil
import signal
import struct
import subprocess
import sys
import termios
import threading
import time

import qvtmux as q

# The questions the terminal surface asks, and a VT340's answers as xterm
# gives them with its window reports allowed: cells of 10 x 20, mouse reports
# in pixels, no name (the whole-cells form of the pictures).
QUESTIONS = (b"\x1b[14t", b"\x1b[16t", b"\x1b[?1016$p", b"\x1b[>0q", b"\x1b[c")
VT340 = {
    b"\x1b[14t": [b"\x1b[4;500;800t"],
    b"\x1b[16t": [b"\x1b[6;20;10t"],
    b"\x1b[?1016$p": [b"\x1b[?1016;2$y"],
    b"\x1b[>0q": [],
    b"\x1b[c": [b"\x1b[?63;1;2;4;6;9;15;16;22;28c"],
}
# What turns a picture's mouse reports on, and off again.
MOUSE_MODES = (b"1000", b"1002", b"1006", b"1016")
# A pause between the pieces of a cut answer, long enough for two reads.
PIECE_PAUSE = 0.1


# The program runs as a shell runs a job: in a process group of its own, in
# the foreground, under a parent of the same session, so that a stop signal
# stops it (in an orphaned group the system would not). The parent ends as
# the program did: its exit code, or 128 + the signal that ended it.
JOB_SHELL = """
import os, signal, sys
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpid())
    # Python ignores these itself; a shell hands them on at their defaults.
    for sig in (signal.SIGTTOU, signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(sig, signal.SIG_DFL)
    os.execv(sys.argv[1], sys.argv[1:])
try:
    os.setpgid(pid, pid)
except OSError:
    pass
while True:
    _, status = os.waitpid(pid, 0)
    if os.WIFEXITED(status):
        os._exit(os.WEXITSTATUS(status))
    if os.WIFSIGNALED(status):
        os._exit(128 + os.WTERMSIG(status))
"""


def set_size(fd, cols, rows, xpixel=0, ypixel=0):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, xpixel, ypixel))


def bare_environment(**settings):
    """The environment of a program on a terminal without a display, with
    the settings given (NAME=value; None removes one)."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QV_GRAPHICS", "QV_SIXEL_CELLS", "TMUX", "STY", "COLORTERM")}
    env["TERM"] = "xterm-256color"
    for name, value in settings.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


class ScriptedTerminal:
    def __init__(self, argv, cwd, env, answers=None, cols=80, rows=25, xpixel=0, ypixel=0, stderr_path=None,
                 name=None, scratch=None):
        """scratch: a directory of the test's (the installation's copy) that
        goes with the terminal when it is closed."""
        self.name = name or os.path.basename(argv[0])
        self.scratch = scratch
        self.answers = dict(VT340 if answers is None else answers)
        self.master, slave = os.openpty()
        set_size(self.master, cols, rows, xpixel, ypixel)
        self.sent = bytearray()
        self.lock = threading.Lock()
        err = open(stderr_path or os.devnull, "wb")

        def take_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen([sys.executable, "-c", JOB_SHELL, *argv], cwd=cwd, env=env, stdin=slave,
                                     stdout=slave, stderr=err, start_new_session=True, preexec_fn=take_terminal,
                                     close_fds=True)
        os.close(slave)
        err.close()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.pid = self._program_pid()

    def _program_pid(self):
        end = time.time() + q.patience(10)
        while time.time() < end:
            try:
                with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as f:
                    kids = f.read().split()
                if kids:
                    return int(kids[0])
            except OSError:
                pass
            if self.proc.poll() is not None:
                break
            time.sleep(0.01)
        q.fail("the program did not start")

    # ------------------------------------------------------------ the far side

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                before = len(self.sent)
                self.sent += data
                start = max(before - 16, 0)
                window = bytes(self.sent[start:])
            self._answer(window, before - start)

    def _answer(self, window, new_from):
        """Answers the questions in window that end in its new part, from
        new_from on (those before were answered with the read before)."""
        found = []
        for question in QUESTIONS:
            at = window.find(question)
            while at >= 0:
                if at + len(question) > new_from:
                    found.append((at, question))
                at = window.find(question, at + 1)
        for _, question in sorted(found):
            for i, piece in enumerate(self.answers.get(question, [])):
                if i:
                    time.sleep(PIECE_PAUSE)
                self.type(piece)

    # ------------------------------------------------------------ the user's side

    def type(self, data):
        try:
            os.write(self.master, data if isinstance(data, bytes) else data.encode())
        except OSError:
            pass  # the terminal is closed, or the program is gone

    def resize(self, cols, rows, xpixel=0, ypixel=0):
        """Resizes the terminal; the kernel signals the program (SIGWINCH)."""
        set_size(self.master, cols, rows, xpixel, ypixel)

    def signal(self, sig):
        os.kill(self.pid, sig)

    def output(self, after=0):
        with self.lock:
            return bytes(self.sent[after:])

    def mark(self):
        with self.lock:
            return len(self.sent)

    def wait_for(self, what, after=0, seconds=20):
        """Waits until the output from byte `after` on holds what (text as
        UTF-8); the output's length then."""
        data = what.encode() if isinstance(what, str) else what
        end = time.time() + q.patience(seconds)
        while time.time() < end:
            if data in self.output(after):
                return self.mark()
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        q.fail("the program never sent %r (%s)" % (what, self.state()))

    def quiet(self, seconds=0.5):
        """Waits until the program has sent nothing for a while; the output's length."""
        size, since = -1, time.time()
        while time.time() - since < seconds:
            now = self.mark()
            if now != size:
                size, since = now, time.time()
            time.sleep(0.05)
        return size

    def wait_exit(self, seconds=20):
        """The program's exit code, or 128 + the signal that ended it, once
        everything it sent has been read."""
        try:
            code = self.proc.wait(timeout=q.patience(seconds))
        except subprocess.TimeoutExpired:
            q.fail("the program did not end (%s)" % self.state())
        self.reader.join(timeout=q.patience(5))
        return code

    def wait_stopped(self, seconds=10):
        end = time.time() + q.patience(seconds)
        while time.time() < end:
            if self.proc_state() == "T":
                return
            time.sleep(0.02)
        q.fail("the program did not stop (%s)" % self.state())

    def proc_state(self):
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return None

    def peak_resident_kb(self):
        """The most memory the program has held resident (VmHWM), in KB."""
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return -1

    def state(self):
        code = self.proc.poll()
        return "%s %s" % (self.name, "running" if code is None else "ended with %d" % code)

    def close(self):
        if self.proc.poll() is None:
            for pid in (self.pid, self.proc.pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            self.proc.wait()
        try:
            os.close(self.master)
        except OSError:
            pass
        if self.scratch:
            shutil.rmtree(self.scratch, ignore_errors=True)


def mouse_left_on(data):
    """The mouse modes that the bytes turn on and do not turn off again after."""
    left = []
    for mode in MOUSE_MODES:
        on, off = data.rfind(b"\x1b[?" + mode + b"h"), data.rfind(b"\x1b[?" + mode + b"l")
        if on > off:
            left.append(mode.decode())
    return left
