#!/usr/bin/env python3
"""The graph road over a terminal that draws sixel images, with no display for
QV_5: xterm as a VT340 (10 x 20 cells, 80 x 25) on an Xvfb display that only
xterm knows, QV_5 inside it without DISPLAY. Graph, Y, the 5 kHz upper
frequency, the cursors, Enter: the xterm window's own screenshot shows, pixel
for pixel, the picture that F12 saved from the framebuffer, and that picture
holds the spectrum; after "меню " the main screen is back exactly as it was.

Usage: sixel_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) when
Xvfb, xdotool, xterm or ImageMagick's import is missing, or a part of the
installation."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402

CELL_W, CELL_H, COLS, ROWS = 10, 20, 80, 25
# The picture: as large as 24 rows allow at 4:3, on whole cells, centred.
PIC_H = (ROWS - 1) * CELL_H
PIC_W = PIC_H * 4 // 3
PIC_X = (COLS - (PIC_W + CELL_W - 1) // CELL_W) // 2 * CELL_W


def main():
    if len(sys.argv) != 3:
        q.fail("usage: sixel_road_e2e.py INSTALLATION_DIR OUT_DIR")
    q.need_tools("Xvfb", "xdotool", "xterm", "import")
    q.need_files(sys.argv[1], ["config.tps", "prog/QV_5", "prog/command", "bgi/litt.chr", "models/demo.dat"])
    out = os.path.abspath(sys.argv[2])
    home = q.private_home(sys.argv[1], os.path.join(out, "home"))
    display = q.Display()
    term = None
    try:
        term = XtermVt340(display, home, out)
        run(term, display, home)
    finally:
        if term:
            term.close()
        display.close()


def qv5_command(home, exit_file, settings=""):
    """The shell line that runs QV_5 in home without a display, with settings
    ("NAME=value ...") in its environment, and keeps its exit code."""
    return "cd '%s' && env -u DISPLAY %s prog/QV_5; echo $? > '%s'" % (home, settings, exit_file)


def terminal_env(display):
    env = dict(os.environ, DISPLAY=display.name, TERM="xterm")
    for name in ("WAYLAND_DISPLAY", "COLORTERM", "COMSPEC", "QV_GRAPHICS", "QV_SIXEL_CELLS", "TMUX", "STY"):
        env.pop(name, None)
    return env


class XtermVt340:
    """xterm as a VT340 with its own colour registers, running QV_5 without a
    display; its output is logged, so that the test can tell the screens."""

    def __init__(self, display, home, out, font="10x20", settings=""):
        self.display, self.log = display, os.path.join(out, "xterm.log")
        self.exit_file = os.path.join(out, "exit-code")
        for f in (self.log, self.exit_file):
            if os.path.exists(f):
                os.remove(f)
        self.proc = subprocess.Popen(
            ["xterm", "-ti", "vt340", "-fn", font, "-geometry", "%dx%d+0+0" % (COLS, ROWS), "-b", "0",
             "-title", "QV5SIXEL", "-xrm", "XTerm*numColorRegisters: 64", "-xrm", "XTerm*cursorBlink: false",
             "-l", "-lf", self.log, "-e", "bash", "--norc", "--noprofile", "-c",
             qv5_command(home, self.exit_file, settings)],
            env=terminal_env(display), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.find_window()

    def find_window(self, title="QV5SIXEL"):
        self.wid = None
        end = time.time() + q.patience(30)
        while time.time() < end and self.wid is None:
            found = self.display.xdotool("search", "--name", "^%s$" % title, check=False).stdout.split()
            self.wid = found[0] if found else None
            time.sleep(0.1)
        if self.wid is None:
            q.fail("the terminal never showed its window")

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()

    def keys(self, *keys, pause=0.05):
        self.display.keys(self.wid, *keys, pause=pause)

    def log_path(self):
        return self.log

    def logged(self):
        path = self.log_path()
        if not path or not os.path.exists(path):
            return b""
        with open(path, "rb") as f:
            return f.read()

    def log_size(self):
        path = self.log_path()
        return os.path.getsize(path) if path and os.path.exists(path) else 0

    def wait_logged(self, text, after=0, seconds=20):
        """Waits until the output from byte `after` on holds text (UTF-8); the log's length then."""
        end = time.time() + q.patience(seconds)
        while time.time() < end:
            data = self.logged()
            if text.encode() in data[after:]:
                return len(data)
            time.sleep(0.1)
        q.fail("the terminal never showed " + repr(text))

    def quiet(self, seconds=0.8):
        """Waits until the terminal has had no output for a while."""
        size, since = -1, time.time()
        while time.time() - since < seconds:
            now = self.log_size()
            if now != size:
                size, since = now, time.time()
            time.sleep(0.1)
        return size

    def quit_with_zero(self):
        """Quit from the main screen: QV_5 must end with exit code 0."""
        self.keys("q")
        end = time.time() + q.patience(10)
        while time.time() < end and not os.path.exists(self.exit_file):
            time.sleep(0.1)
        if not os.path.exists(self.exit_file) or open(self.exit_file).read().strip() != "0":
            q.fail("QV_5 did not end with 0")

    def screenshot(self):
        """The window's pixels as (width, height, RGB bytes), read back from X."""
        ppm = subprocess.run(["import", "-display", self.display.name, "-window", self.wid, "-depth", "8", "ppm:-"],
                             check=True, capture_output=True).stdout
        parts = ppm.split(maxsplit=4)
        if parts[0] != b"P6" or parts[3] != b"255":
            q.fail("import gave no 8-bit PPM picture")
        return int(parts[1]), int(parts[2]), parts[4]


def new_picture(term, work):
    """F12 in the terminal: the picture it saves from the framebuffer."""
    before = set(os.listdir(work))
    term.keys("F12")
    end = time.time() + q.patience(10)
    while time.time() < end:
        new = sorted(f for f in set(os.listdir(work)) - before if f.endswith(".png"))
        if new:
            time.sleep(0.3)  # written whole before it is read
            return q.Picture.read(os.path.join(work, new[0]))
        time.sleep(0.1)
    q.fail("F12 in the terminal saved no picture")


def main_screen(term):
    """The title's space bar, then the main screen shown whole."""
    term.wait_logged("Пробел")
    term.keys("space")
    term.wait_logged("Fc = ")
    term.quiet()


def save_ppm(shot, path):
    """The screenshot kept beside the saved pictures, for a look."""
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % shot[:2] + shot[2])


def rgb(shot, x, y):
    w, _, data = shot
    o = 3 * (y * w + x)
    return data[o], data[o + 1], data[o + 2]


def shows_picture(shot, pic):
    """Wrong pixels of the terminal's picture against the framebuffer's, by
    nearest neighbour from the centre of each terminal pixel; the colours
    travel in percent, so a channel may be one or two off."""
    wrong = 0
    for y in range(PIC_H):
        sy = (2 * y + 1) * pic.height // (2 * PIC_H)
        for x in range(PIC_W):
            want = pic.at((2 * x + 1) * pic.width // (2 * PIC_W), sy)
            got = rgb(shot, PIC_X + x, y)
            if any(abs(g - (want >> s & 255)) > 2 for g, s in zip(got, (16, 8, 0))):
                if wrong < 5:
                    print("terminal pixel (%d, %d): %r, not %06x" % (PIC_X + x, y, got, want))
                wrong += 1
    return wrong


def spectrum_lines(pic, line):
    """The carrier's line (logical column 450) and the empty column 445 of the
    start-up model's spectrum: pixels of the line colour in each."""
    kkx, kky = (pic.width - 1) / 640, (pic.height - 1) / 350

    def count(cx):
        x = q.pc_round(cx * kkx)
        return sum(1 for y in range(q.pc_round(79 * kky), q.pc_round(178 * kky)) if pic.at(x, y) == line)
    return count(450), count(445)


def run(term, display, home):
    work = os.path.join(home, "work")
    main_screen(term)
    first = term.screenshot()

    term.keys("g")
    mark = term.wait_logged("\x1bP")
    term.quiet()
    term.keys("y", "Up", "Up", "Up", "Up", "Up", "Return")  # "  5 [ кHz ]"
    term.keys(*(["Right"] * 20 + ["Down"] * 30), pause=0.02)
    term.quiet()
    pic = new_picture(term, work)
    shot = term.screenshot()
    if (pic.width, pic.height) != (640, 480):
        q.fail("the saved picture is %dx%d" % (pic.width, pic.height))
    save_ppm(shot, os.path.join(work, "xterm-spectrum.ppm"))
    wrong = shows_picture(shot, pic)
    if wrong:
        q.fail("%d pixels of the terminal's picture differ from the framebuffer" % wrong)
    with open(os.path.join(home, "prog", "color.qv"), "rb") as f:
        line = q.VGA[f.read().split(b"\n")[1][3] - ord("a")]
    carrier, empty = spectrum_lines(pic, line)
    if carrier < 50 or empty > 0:
        q.fail("the spectrum is not in the picture: carrier %d pixels, empty column %d" % (carrier, empty))

    # Enter ends the measurement; "меню " leaves the graphics.
    term.keys("Return")
    term.quiet()
    term.keys("Down", "Return")
    term.wait_logged("Fc = ", after=mark)
    term.quiet()
    back = term.screenshot()
    if back != first:
        diff = sum(1 for i in range(0, len(back[2]), 3) if back[2][i:i + 3] != first[2][i:i + 3])
        q.fail("the main screen did not come back whole: %d pixels differ" % diff)
    term.quit_with_zero()
    print("PASS: pictures in " + work)


if __name__ == "__main__":
    main()
