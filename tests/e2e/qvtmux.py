"""Helpers of the whole-program tests: a private copy of the installation tree,
a tmux terminal of the test's own, an Xvfb display, the QV-5 window driven by
xdotool, the sample file and PNG pictures decoded without outside libraries."""

import atexit
import ctypes
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
import zlib

SKIP = 77

# How many times slower than a plain build the programs run here: the waits
# below were measured on a plain build, and a sanitizer build sets this.
SLOWDOWN = max(1.0, float(os.environ.get("QV_TEST_SLOWDOWN", "1") or "1"))


def patience(seconds):
    """A wait measured on a plain build, for the build under test."""
    return seconds * SLOWDOWN


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


# The files that keep QV_5's standard error for the test's QV_5 starts, shown
# when the test fails: under load the reason (an X error, a library's
# complaint) is often there and nowhere on the screen.
STDERR_LOGS = []
STDERR_TAIL = 20


def stderr_log_of(home):
    """Where start_qv5 keeps QV_5's standard error: beside the installation
    `home`, in the test's output, never inside the installation."""
    return os.path.abspath(home).rstrip(os.sep) + ".qv5-stderr"


def print_stderr_logs():
    for path in STDERR_LOGS:
        try:
            with open(path, "rb") as f:
                lines = f.read().decode("utf-8", "replace").splitlines()
        except OSError:
            continue
        if lines:
            print("---- QV_5 standard error (%s), last %d lines ----" % (path, min(len(lines), STDERR_TAIL)))
            print("\n".join(lines[-STDERR_TAIL:]) + "\n------------------")


# The installation copies that private_home made for this test: removed when
# it ends without a failure, kept for one to be looked into. Under the
# sanitizers each is a few hundred MB, and a suite's worth filled the disk.
HOMES = []
FAILED = False


def note_failure(kind, value, trace):
    global FAILED
    FAILED = True
    RAISED(kind, value, trace)


RAISED, sys.excepthook = sys.excepthook, note_failure


@atexit.register
def remove_homes():
    if FAILED:
        return
    for home in HOMES:
        shutil.rmtree(home, ignore_errors=True)


def fail(why, screen=""):
    global FAILED
    FAILED = True
    print("FAIL: " + why)
    if screen:
        print("---- terminal ----\n" + screen + "\n------------------")
    print_stderr_logs()
    sys.exit(1)


def need_tools(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            skip(tool + " is not installed")


def need_files(home, names):
    missing = [n for n in names if not os.path.exists(os.path.join(home, n))]
    if missing:
        skip("the installation has no " + ", ".join(missing) + " yet")


def private_home(source, dest):
    """Copies the installation tree `source` to `dest`, with config.tps naming
    the copy's directories, so that a test's work directory is its own."""
    source, dest = os.path.abspath(source), os.path.abspath(dest)
    shutil.rmtree(dest, ignore_errors=True)
    HOMES.append(dest)
    shutil.copytree(source, dest, symlinks=True)
    path = os.path.join(dest, "config.tps")
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    # Lines 2 to 6 are the five directories and line 9 the class's models;
    # the rest stays as installed.
    for i in [1, 2, 3, 4, 5] + ([8] if len(lines) > 8 and lines[8].strip(b"\r") else []):
        ending = b"\r" if lines[i].endswith(b"\r") else b""
        name = os.path.basename(lines[i].rstrip(b"\r").replace(b"\\", b"/").rstrip(b"/"))
        lines[i] = os.path.join(dest, name.decode()).encode() + ending
    with open(path, "wb") as f:
        f.write(b"\n".join(lines))
    return dest


def stand_in_editor(out):
    """A stand-in for ne in OUT/bin that writes the model the test has put
    ready (OUT/next.inc) into the file it is given, as a student's edit would;
    returns the PATH with it first, and the ready file for edit()."""
    bin_dir = os.path.join(out, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    ready = os.path.join(out, "next.inc")
    with open(os.path.join(bin_dir, "ne"), "w") as f:
        f.write("#!/bin/sh\ncat '%s' > \"$1\"\n" % ready)
    os.chmod(os.path.join(bin_dir, "ne"), 0o755)
    return bin_dir + os.pathsep + os.environ.get("PATH", ""), ready


def edit(term, ready, model):
    """Edit on the main screen, the stand-in editor leaving `model` behind."""
    with open(ready, "w") as f:
        f.write(model)
    term.keys("E")


# ---------------------------------------------------------------- the terminal

class Terminal:
    """An 80 x 25 tmux pane on a server socket of its own."""

    def __init__(self, name, env, width=80, height=25):
        self.socket = "%s%d" % (name, os.getpid())
        env = dict(env)
        env.pop("COLORTERM", None)
        env.pop("COMSPEC", None)
        env["TERM"] = "xterm-256color"
        subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", "new-session", "-d", "-s", "qv", "-x",
                        str(width), "-y", str(height), "bash --norc --noprofile"], check=True, env=env)

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=check, capture_output=True,
                              text=True).stdout

    def close(self):
        self.tmux("kill-server", check=False)

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "qv", *keys)

    def text(self, colours=False):
        return self.tmux("capture-pane", "-p", *(["-e"] if colours else []), "-t", "qv")

    def rows(self):
        return self.text().split("\n")

    def wait_for(self, what, seconds=15, absent=()):
        """Waits until the screen holds every text of `what` and none of
        `absent`; returns the screen."""
        end = time.time() + patience(seconds)
        screen = ""
        while time.time() < end:
            screen = self.text()
            if all(w in screen for w in what) and not any(a in screen for a in absent):
                return screen
            time.sleep(0.05)
        fail("waited for " + repr(what) + (" without " + repr(absent) if absent else ""), screen)

    def wait_until(self, test, what, seconds=15):
        """Waits until test(screen) holds; `what` names it in the failure."""
        end = time.time() + patience(seconds)
        screen = ""
        while time.time() < end:
            screen = self.text()
            if test(screen):
                return screen
            time.sleep(0.05)
        fail("waited for " + what, screen)

    def start(self, home, program, env_prefix=""):
        """Starts `program` (prog/QV_5, prog/Mouse_qv) in `home`; the shell
        says exit-code=N when it ends. Its standard error goes to the end of
        stderr_log_of(home) by the shell's own redirection (no process of
        its own, so the pane's shell still runs the program as its one
        child)."""
        log = stderr_log_of(home)
        if log not in STDERR_LOGS:
            STDERR_LOGS.append(log)
        self.keys("PS1='$ '; clear; cd '%s' && %s%s 2>>'%s'; echo exit-code=$?" % (home, env_prefix, program, log),
                  "Enter")

    def start_qv5(self, home, env_prefix=""):
        """Starts prog/QV_5 in `home`, leaves the title screen with a blank
        and returns the main screen."""
        self.start(home, "prog/QV_5", env_prefix)
        self.wait_for(["Для подолжения нажмите Пробел"])
        self.keys("Space")
        return self.wait_for(["function  signal.inc", "Ta =", "Help", "Quit"])

    def children_done(self, seconds=15):
        """Waits until the program in the pane runs no child of its own: keys
        typed while a console child runs go to that child."""
        def children(pid):
            try:
                with open("/proc/%s/task/%s/children" % (pid, pid)) as f:
                    return f.read().split()
            except OSError:
                return []
        shell = self.tmux("list-panes", "-t", "qv", "-F", "#{pane_pid}").strip()
        end = time.time() + patience(seconds)
        while time.time() < end:
            if not any(children(p) for p in children(shell)):
                return
            time.sleep(0.02)
        fail("the program's children never ended", self.text())

    def quit_qv5(self):
        self.keys("Q")
        self.wait_for(["exit-code=0"])


def source_rows(screen):
    """The inside of the source window (columns 3 to 59, rows 3 to 20),
    trailing blanks dropped."""
    return [r[2:59].rstrip() for r in screen.split("\n")[2:20]]


def descendants(pid):
    """Every process below PID (children of all its threads, and theirs)."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for task in os.listdir("/proc/%d/task" % p) if os.path.exists("/proc/%d/task" % p) else []:
            try:
                with open("/proc/%d/task/%s/children" % (p, task)) as f:
                    kids = [int(k) for k in f.read().split()]
            except OSError:
                kids = []
            out += kids
            todo += kids
    return out


def through_drawing_setup(term):
    """Load -> Mouse from the main screen, through the drawing editor's
    set-up with its first choices and Um = 1, up to the canvas."""
    term.keys("L")
    term.wait_for(["Page Up", "Mouse", "Page Down"])
    term.keys("M")
    term.wait_for(["Начало работы"])
    term.keys("Н")
    term.wait_for(["Введите Um"])
    term.keys("1", "Enter")
    term.wait_for(["Для продолжения нажмите пробел"])
    term.keys("Space")


def says_and_comes_back(term, home, line, what):
    """A road that cannot show graphics: the bottom row holds the line while
    the key is awaited; Space brings the main screen back with the demo
    model's source."""
    screen = term.wait_for([line, "нажмите клавишу"], seconds=20)
    if line not in term.rows()[24]:
        fail(what + ": the line is not on the bottom row", screen)
    term.keys("Space")
    screen = term.wait_for(["function  signal.inc", "Ta =", "Help", "Quit"],
                           absent=[line, "Page Down", "Введите Um"])
    if not shows_source(screen, os.path.join(home, "models", "demo.inc")):
        fail(what + ": the main screen does not show the model's source", screen)


def is_colour(picture, colour, x0, x1, y0, y1):
    """Whether a pixel of the box from (x0, y0) to (x1, y1) has the colour."""
    return any(picture.at(x, y) == colour
               for y in range(max(y0, 0), min(y1, picture.height - 1) + 1)
               for x in range(max(x0, 0), min(x1, picture.width - 1) + 1))


def check_trace(pic, samples, bound, trace_colour, axis_colour, points):
    """The graph window's time plot of samples whose larger bound is `bound`:
    point i at logical column Round(i W / 512 + 3) and row 175 - Round(x / K)
    of the panel, K = 2 bound / 295, each scaled by GX and GY and offset by
    the panel's corner (GX(0), GY(5)); checked at the sample numbers of
    `points`. None when it holds, else what is wrong."""
    kkx, kky = (pic.width - 1) / 640, (pic.height - 1) / 350
    gx = lambda x: pc_round(x * kkx)  # noqa: E731
    gy = lambda y: pc_round(y * kky)  # noqa: E731
    w = gx(314)
    k = 2 * bound / 295
    axis = gy(175) + gy(5)
    if not is_colour(pic, axis_colour, gx(100), gx(100), axis - 1, axis + 1):
        return "no axis at row %d" % axis
    for i in points:
        x = gx(pc_round(i * w / 512 + 3))
        y = gy(175 - pc_round(samples[i - 1] / k)) + gy(5)
        if not is_colour(pic, trace_colour, x - 3, x + 3, y - 3, y + 3):
            return "no trace near (%d, %d) for sample %d" % (x, y, i)
        if y < axis - 6 and is_colour(pic, trace_colour, x - 1, x + 1, axis - 2, axis + 2):
            return "trace on the axis at column %d, where sample %d lies above it" % (x, i)
    return None


def shown_lines(path, count=18):
    """The first lines of a text file as the source window shows them."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    return [l.replace("\r", "").rstrip() for l in text.split("\n")][:count]


def shows_source(screen, path):
    """True when the source window holds the file's short lines in order (long
    ones wrap, and the 18-line rule may scroll the first away)."""
    rows = source_rows(screen)
    wanted = [l.strip() for l in shown_lines(path, 17) if 0 < len(l) <= 57 and "\t" not in l]
    at = 0
    for line in wanted:
        while at < len(rows) and rows[at].strip() != line:
            at += 1
        if at == len(rows):
            return False
        at += 1
    return bool(wanted)


# ---------------------------------------------------------------- the display

class Display:
    """An Xvfb server on a display number that it picks itself."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        # -noreset: a desktop's server keeps its session's clients and never
        # resets between two windows of ours; a bare Xvfb resets when the last
        # client leaves, and a window opened just then finds no server.
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24",
                                        "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        os.close(write_fd)
        # The server writes the number and its line end apart, and dies if the
        # pipe is gone before the second write: read up to the line end.
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        number = number.decode().strip()
        os.close(read_fd)
        if not number:
            self.server.kill()
            fail("Xvfb gave no display")
        self.name = ":" + number

    def close(self):
        if self.server.poll() is None:
            self.server.send_signal(signal.SIGCONT)  # a stopped server ends only once it goes on
        self.server.terminate()
        self.server.wait()

    def stop(self):
        """Freezes the server without ending it, as a hung one or an ssh -X
        forwarding whose far end freezes is: its clients' connections stay
        open, and nothing answers on them."""
        self.server.send_signal(signal.SIGSTOP)

    def go_on(self):
        self.server.send_signal(signal.SIGCONT)

    def xdotool(self, *args, check=True):
        env = dict(os.environ, DISPLAY=self.name)
        return subprocess.run(["xdotool", *args], check=check, capture_output=True, text=True, env=env)

    def window(self, seconds=30):
        """The id of the window titled QV-5, or None when none comes. On a
        machine busy with other tests a window has been seen to take more
        than ten seconds to come up."""
        end = time.time() + patience(seconds)
        while time.time() < end:
            out = self.xdotool("search", "--name", "^QV-5$", check=False).stdout.split()
            if out:
                return out[0]
            time.sleep(0.1)
        return None

    def gone(self, seconds=10):
        end = time.time() + patience(seconds)
        while time.time() < end:
            if not self.xdotool("search", "--name", "^QV-5$", check=False).stdout.split():
                return True
            time.sleep(0.1)
        return False

    def keys(self, wid, *keys, pause=0.05):
        self.xdotool("windowfocus", "--sync", wid, check=False)
        for k in keys:
            self.xdotool("key", "--clearmodifiers", k)
            time.sleep(pause)

    def press_close(self, wid):
        """The window's close button, as a window manager passes it on: the
        WM_DELETE_WINDOW message of the ICCCM (Xvfb runs no manager)."""
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.name.encode())
        if not display:
            fail("cannot reach the display " + self.name)

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
        event = ClientMessage(type=33, window=int(wid), format=32)  # 33: ClientMessage
        event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(display, int(wid), 0, 0, ctypes.byref(event))
        x11.XCloseDisplay(display)  # flushes the message out

    def picture(self, wid, work, seconds=20):
        """Presses F12 in the window and returns the new picture of the
        framebuffer that it leaves in the work directory: (path, Picture)."""
        before = set(f for f in os.listdir(work) if f.endswith(".png"))
        end = time.time() + patience(seconds)
        pressed = 0.0
        while time.time() < end:
            # A window that has only just opened may not take the first press.
            if time.time() - pressed > 2:
                self.keys(wid, "F12")
                pressed = time.time()
            new = sorted(set(f for f in os.listdir(work) if f.endswith(".png")) - before)
            if new:
                path = os.path.join(work, new[0])
                time.sleep(0.2)  # written whole before it is read
                return path, Picture.read(path)
            time.sleep(0.1)
        fail("F12 left no picture in " + work)

    def picture_when(self, wid, work, test, what, seconds=30):
        """The window's pictures (F12) until test(picture, Layout(picture))
        holds; `what` names it in the failure."""
        end = time.time() + patience(seconds)
        while True:
            _, pic = self.picture(wid, work)
            if test(pic, Layout(pic)):
                return pic
            if time.time() > end:
                fail("the window's picture never showed " + what)


# ---------------------------------------------------------------- files

class SilentCompositor:
    """A Wayland socket in a runtime directory of its own that takes every
    connection and never answers on it, as a stopped or hung compositor
    does; env() gives the environment that names it and no X display."""

    def __init__(self, directory, name="wayland-qv"):
        os.makedirs(directory, mode=0o700, exist_ok=True)
        self.directory, self.name = directory, name
        self.path = os.path.join(directory, name)
        if os.path.exists(self.path):
            os.unlink(self.path)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(16)

    def env(self, base):
        env = dict(base, XDG_RUNTIME_DIR=self.directory, WAYLAND_DISPLAY=self.name)
        env.pop("DISPLAY", None)
        return env

    def close(self):
        self.listener.close()
        if os.path.exists(self.path):
            os.unlink(self.path)


def read_extended(data, i):
    """Record i of a file of 10-byte x87 extended reals, least significant
    byte first: a 64-bit significand with its integer bit, then sign and a
    15-bit exponent biased by 16383."""
    significand, sign_exponent = struct.unpack_from("<QH", data, 10 * i)
    exponent = sign_exponent & 0x7FFF
    sign = -1.0 if sign_exponent & 0x8000 else 1.0
    if exponent == 0x7FFF:
        return sign * float("inf") if significand << 1 & (2**64 - 1) == 0 else float("nan")
    if exponent == 0:
        exponent = 1  # denormal
    return sign * significand * 2.0 ** (exponent - 16383 - 63)


def read_samples(path):
    """signal.dat as (Ta, 512 samples, MAX, MIN, MIN again)."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != 5160:
        fail("%s holds %d bytes, not 516 records" % (path, len(data)))
    return (read_extended(data, 0), [read_extended(data, i) for i in range(1, 513)], read_extended(data, 513),
            read_extended(data, 514), read_extended(data, 515))


class Picture:
    """An 8-bit RGB PNG, as the window's picture key writes it."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def at(self, x, y):
        o = 3 * (y * self.width + x)
        return (self.pixels[o] << 16) | (self.pixels[o + 1] << 8) | self.pixels[o + 2]

    @staticmethod
    def read(path):
        with open(path, "rb") as f:
            data = f.read()
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            fail(path + " is no PNG file")
        at, idat, width, height = 8, b"", 0, 0
        while at < len(data):
            length, kind = struct.unpack_from(">I4s", data, at)
            body = data[at + 8:at + 8 + length]
            if kind == b"IHDR":
                width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
                if (depth, colour, interlace) != (8, 2, 0):
                    fail(path + " is not an 8-bit RGB picture without interlace")
            elif kind == b"IDAT":
                idat += body
            at += 12 + length
        raw = zlib.decompress(idat)
        stride = 3 * width
        out = bytearray(stride * height)
        prior = bytearray(stride)
        for y in range(height):
            kind = raw[y * (stride + 1)]
            line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
            for x in range(stride):
                a = line[x - 3] if x >= 3 else 0
                b = prior[x]
                c = prior[x - 3] if x >= 3 else 0
                if kind == 1:
                    line[x] = (line[x] + a) & 255
                elif kind == 2:
                    line[x] = (line[x] + b) & 255
                elif kind == 3:
                    line[x] = (line[x] + (a + b) // 2) & 255
                elif kind == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            out[y * stride:(y + 1) * stride] = line
            prior = line
        return Picture(width, height, bytes(out))


class Layout:
    """GX and GY of the logical 640 x 350 layout on the picture's pixels."""

    def __init__(self, pic):
        self.kkx, self.kky = (pic.width - 1) / 640, (pic.height - 1) / 350

    def gx(self, x):
        return pc_round(x * self.kkx)

    def gy(self, y):
        return pc_round(y * self.kky)


def colour_sets(home):
    """The nine colour numbers of each of the four sets of color.qv (BK GR FR
    G1 G2 G3 LL LP TX)."""
    with open(os.path.join(home, "prog", "color.qv"), "rb") as f:
        return [[c - ord("a") for c in line[:9]] for line in f.read().split(b"\n")[:4]]


def shows(pic, at, x1, y1, x2, y2, colour):
    """Whether a pixel of the logical box (x1, y1) - (x2, y2) has the colour."""
    return any(pic.at(x, y) == colour for x in range(at.gx(x1), at.gx(x2) + 1) for y in range(at.gy(y1), at.gy(y2) + 1))


VGA = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
       0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]


def pc_round(x):
    """Round: to the nearest integer, an exact half to the even one."""
    return round(x)
