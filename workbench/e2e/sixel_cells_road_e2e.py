#!/usr/bin/env python3
"""The spectrum's cursors in terminals that draw sixel images, QV_5 without a
display: xterm as a VT340 (which draws an image over the one beneath) at 1:1
and shrunk, xterm told to send whole cells, and mlterm (which replaces each
cell's picture with the new image's part of it) enlarged. After 300 cursor
steps each terminal's window shows, pixel for pixel, the picture that F12
saved, scaled to the picture's place by the encoder's own rule: each shown
pixel the picture pixel under its centre where it is enlarged, the brightest
of those whose centres it covers where it is shrunk. In mlterm the drawing
editor's canvas too, after 200 steps of the pen drawn with the keys.

Usage: sixel_cells_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped)
when Xvfb, xdotool, xterm, mlterm or ImageMagick's import is missing, or a part
of the installation."""

import glob
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, HERE)
import qvtmux as q  # noqa: E402
import sixel_drawing_road_e2e as dr  # noqa: E402
import sixel_road_e2e as sx  # noqa: E402

COLS, ROWS = sx.COLS, sx.ROWS
# The encoder's bounds on what a terminal can be.
MAX_W, MAX_H = 7680, 4320


class Mlterm(sx.XtermVt340):
    """mlterm without border or scroll bar, its output logged into its home."""

    def __init__(self, display, home, out, settings=""):
        self.display = display
        self.exit_file = os.path.join(out, "exit-code")
        self.mlhome = os.path.join(out, "mlterm-home")
        subprocess.run(["rm", "-rf", self.mlhome], check=True)
        os.makedirs(self.mlhome)
        if os.path.exists(self.exit_file):
            os.remove(self.exit_file)
        self.log = None
        env = dict(sx.terminal_env(display), HOME=self.mlhome)
        self.proc = subprocess.Popen(
            ["mlterm", "--border=0", "--sb=false", "--logseq=true", "-g", "%dx%d+0+0" % (COLS, ROWS),
             "-T", "QV5MLTERM", "-e", "bash", "--norc", "--noprofile", "-c",
             sx.qv5_command(home, self.exit_file, settings)],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.find_window("QV5MLTERM")

    def log_path(self):
        if self.log is None:
            found = glob.glob(os.path.join(self.mlhome, ".mlterm", "*.log"))
            self.log = found[0] if found else None
        return self.log


def fit_picture(cw, ch):
    """The picture's place in the window: (x, y, width, height) in pixels."""
    area_w, area_h = min(COLS * cw, MAX_W), min((ROWS - 1) * ch, MAX_H)
    h = min(area_h, area_w * 3 // 4)
    w = h * 4 // 3
    cells_w, cells_h = -(-w // cw), -(-h // ch)
    return (max(COLS - cells_w, 0) // 2 * cw, max(ROWS - 1 - cells_h, 0) // 2 * ch, w, h)


def covered(t, span, size):
    """The picture pixels whose centres fall in shown pixel t, or the one under
    t's centre where there are none."""
    inside = [p for p in range(size) if t <= (p + 0.5) * span / size < t + 1]
    return inside or [min(int((t + 0.5) * size / span), size - 1)]


def luma(rgb):
    return 0.299 * (rgb >> 16) + 0.587 * (rgb >> 8 & 255) + 0.114 * (rgb & 255)


def brightest(colours):
    # Ties of luma to the higher colour number, as the encoder breaks them.
    return max(colours, key=lambda c: (luma(c), q.VGA.index(c)))


def wrong_pixels(shot, pic, place, report=True):
    """Pixels of the window's picture that differ from the saved picture scaled
    to its place; the colours travel in percent, so a channel may be two off."""
    x0, y0, w, h = place
    cols = [covered(x, w, pic.width) for x in range(w)]
    rows = [covered(y, h, pic.height) for y in range(h)]
    wrong = 0
    for y in range(h):
        for x in range(w):
            want = brightest([pic.at(c, r) for r in rows[y] for c in cols[x]])
            got = sx.rgb(shot, x0 + x, y0 + y)
            if any(abs(g - (want >> s & 255)) > 2 for g, s in zip(got, (16, 8, 0))):
                if wrong < 5 and report:
                    print("window pixel (%d, %d): %r, not %06x" % (x0 + x, y0 + y, got, want))
                wrong += 1
    return wrong


def shown_as_meant(term, pic, path):
    """The window's screenshot, the picture's place in it and its wrong
    pixels against pic; a terminal on a busy machine may still be drawing
    what it was sent, so a wrong screenshot is taken again a few times."""
    for attempt in range(4):
        shot = term.screenshot()
        place = fit_picture(shot[0] // COLS, shot[1] // ROWS)
        wrong = wrong_pixels(shot, pic, place, report=attempt == 3)
        if not wrong:
            break
        time.sleep(q.patience(0.5))
    sx.save_ppm(shot, path)
    return shot, place, wrong


def steps_as_meant(term, work, steps, name):
    """The keys typed into the window, then its picture against F12's; the
    picture's place."""
    term.display.xdotool("windowfocus", "--sync", term.wid, check=False)
    term.display.xdotool("key", "--delay", "15", *steps)
    term.quiet()
    pic = sx.new_picture(term, work)
    _, place, wrong = shown_as_meant(term, pic, os.path.join(work, name + ".ppm"))
    if wrong:
        q.fail("%s: %d pixels of the window's %dx%d picture differ from F12's picture scaled"
               % (name, wrong, place[2], place[3]))
    return place


def cursor_steps(term, home, name):
    """Graph, the spectrum up to 5 kHz, 300 steps of both cursors; the window
    against F12's picture; back to the main screen and Quit."""
    work = os.path.join(home, "work")
    sx.main_screen(term)
    term.keys("g")
    mark = term.wait_logged("\x1bP")
    term.quiet()
    term.keys("y", "Up", "Up", "Up", "Up", "Up", "Return")
    term.quiet()
    steps = ["Right"] * 150 + ["Down"] * 40 + ["Left"] * 70 + ["Up"] * 40
    place = steps_as_meant(term, work, steps, name)
    term.keys("Return")
    term.quiet()
    term.keys("Down", "Return")
    term.wait_logged("Fc = ", after=mark)
    term.quiet()
    term.quit_with_zero()
    print("%s: the %dx%d picture as meant after %d cursor steps" % (name, place[2], place[3], len(steps)))


def drawing_steps(term, home, name):
    """Load -> Mouse, the set-up with the keys (keyboard, automatic time,
    Ta = 2 ms), Um = 2, 200 steps of the pen; the window against F12's
    picture; Ctrl+C leaves the editor, writing nothing, and Quit."""
    work = os.path.join(home, "work")
    sx.main_screen(term)
    term.keys("l")
    term.wait_logged("age Down")
    term.keys("M")
    mark = dr.setup(term, ["Return", "Return", "Escape", "Down", "Return", "Return", "Escape", "Down", "Return",
                           "2", "Escape", "Down", "Return"])
    place = steps_as_meant(term, work, ["Up"] * 60 + ["Right"] * 80 + ["Down"] * 60, name)
    term.keys("ctrl+c")
    term.wait_logged("Fc = ", after=mark)
    term.quiet()
    term.quit_with_zero()
    print("%s: the drawing editor's %dx%d picture as meant after 200 steps" % (name, place[2], place[3]))


def main():
    if len(sys.argv) != 3:
        q.fail("usage: sixel_cells_road_e2e.py INSTALLATION_DIR OUT_DIR")
    q.need_tools("Xvfb", "xdotool", "xterm", "mlterm", "import")
    q.need_files(sys.argv[1], ["config.tps", "prog/QV_5", "prog/command", "bgi/litt.chr", "models/demo.dat"])
    out = os.path.abspath(sys.argv[2])
    terminals = [
        ("mlterm", lambda d, h, o: Mlterm(d, h, o)),
        ("mlterm-drawing", lambda d, h, o: Mlterm(d, h, o)),
        ("xterm", lambda d, h, o: sx.XtermVt340(d, h, o)),
        ("xterm-shrunk", lambda d, h, o: sx.XtermVt340(d, h, o, font="6x13")),
        ("xterm-whole-cells", lambda d, h, o: sx.XtermVt340(d, h, o, settings="QV_SIXEL_CELLS=whole")),
    ]
    for name, start in terminals:
        home = q.private_home(sys.argv[1], os.path.join(out, name, "home"))
        display = q.Display()
        term = None
        try:
            term = start(display, home, os.path.join(out, name))
            (drawing_steps if name.endswith("drawing") else cursor_steps)(term, home, name)
        finally:
            if term:
                term.close()
            display.close()
    print("PASS")


if __name__ == "__main__":
    main()
