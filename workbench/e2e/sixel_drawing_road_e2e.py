#!/usr/bin/env python3
"""The drawing road over a terminal that draws sixel images, with no display
for QV_5: xterm as a VT340 on an Xvfb display that only xterm knows, QV_5 and
the drawing editor inside it without DISPLAY.

First drawing, with the keyboard: Load, "Mouse", the set-up menu with the keys
(keyboard, automatic time, Ta = 2 ms, Um = 2), a ramp of Up keys and then
Right keys to the end. Second drawing, with the mouse: the set-up's defaults
(mouse, time moved by the user, Ta = 1 ms), Um = 2, and one stroke with the
left button held, through xterm's mouse reports: high for the first half of
the canvas, low for the second. Each time the xterm window shows, pixel for
pixel, the picture that F12 saved from the framebuffer, the drawn curve
reaches work/signal.dat, and the main screen comes back whole (the same
pixels as after Help redraws it from the text screen alone).

Usage: sixel_drawing_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped)
when Xvfb, xdotool, xterm or ImageMagick's import is missing, or a part of the
installation."""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, HERE)
import qvtmux as q  # noqa: E402
import sixel_road_e2e as sx  # noqa: E402

UM = 2.0
UPS = 80  # the keyboard ramp: rows climbed, one column each in automatic time
STEPS = 511  # automatic time takes the pen from column 58 to 569 in as many keys


def main():
    if len(sys.argv) != 3:
        q.fail("usage: sixel_drawing_road_e2e.py INSTALLATION_DIR OUT_DIR")
    q.need_tools("Xvfb", "xdotool", "xterm", "import")
    q.need_files(sys.argv[1], ["config.tps", "prog/QV_5", "prog/Mouse_qv", "prog/command", "prog/vorn",
                               "prog/vorn.pas", "bgi/litt.chr", "models/demo.dat"])
    out = os.path.abspath(sys.argv[2])
    home = q.private_home(sys.argv[1], os.path.join(out, "home"))
    display = q.Display()
    term = None
    try:
        term = sx.XtermVt340(display, home, out)
        run(term, home)
    finally:
        if term:
            term.close()
        display.close()


def dialogue_shown(pic):
    """The end-of-line dialogue's yellow text right of the canvas (x from 573)."""
    kkx, kky = (pic.width - 1) / 640, (pic.height - 1) / 350
    return any(pic.at(x, y) == q.VGA[14] for y in range(q.pc_round(95 * kky), q.pc_round(200 * kky))
               for x in range(q.pc_round(573 * kkx), pic.width))


def wait_for_dialogue(term, work, name):
    """Pictures until the dialogue shows; then the terminal must show that
    picture pixel for pixel."""
    end = time.time() + q.patience(40)
    while time.time() < end:
        term.quiet(0.5)
        pic = sx.new_picture(term, work)
        if dialogue_shown(pic):
            shot = term.screenshot()
            sx.save_ppm(shot, os.path.join(work, name + ".ppm"))
            wrong = sx.shows_picture(shot, pic)
            if wrong:
                q.fail("%s: %d pixels of the terminal's picture differ from the framebuffer" % (name, wrong))
            return
        time.sleep(0.5)
    q.fail(name + ": the end-of-line dialogue never showed")


def setup(term, keys):
    """The set-up menu in the terminal, driven by keys, then Um and the space bar."""
    mark = term.wait_logged("ачало работы")
    term.quiet(0.5)
    term.keys(*keys)
    term.wait_logged("Введите Um", after=mark)
    term.keys("2", "Return")
    mark = term.wait_logged("Для продолжения нажмите пробел", after=mark)
    term.quiet(0.5)
    term.keys("space")
    mark = term.wait_logged("\x1bP", after=mark)
    term.quiet()
    return mark


def finish_drawing(term, work, dat, old, name):
    """The space bar at the dialogue and at the closing message; back on the
    main screen, which must be whole. The samples written."""
    term.keys("space")
    end = time.time() + q.patience(10)
    while time.time() < end and open(dat, "rb").read() == old:
        time.sleep(0.1)
    mark = term.quiet()
    term.keys("space")
    term.wait_logged("Fc = ", after=mark)
    term.quiet()
    back = term.screenshot()
    # Help and Esc draw the main screen again from the text screen alone.
    term.keys("h")
    term.quiet()
    term.keys("Escape")
    term.quiet()
    again = term.screenshot()
    if back != again:
        sx.save_ppm(back, os.path.join(work, name + "-back.ppm"))
        diff = sum(1 for i in range(0, len(back[2]), 3) if back[2][i:i + 3] != again[2][i:i + 3])
        q.fail("%s: the main screen did not come back whole: %d pixels differ" % (name, diff))
    return q.read_samples(dat)


def keyboard_drawing(term, work, dat):
    term.keys("l")
    term.wait_logged("age Down")  # its first letter is coloured apart
    term.keys("M")
    # Keyboard; automatic time; Ta = 2 ms; "Начало работы".
    setup(term, ["Return", "Return", "Escape", "Down", "Return", "Return", "Escape", "Down", "Return", "2",
                 "Escape", "Down", "Return"])
    old = open(dat, "rb").read()
    # Every key is one column; they queue up and the pen follows, 20 ms a step.
    term.display.xdotool("windowfocus", "--sync", term.wid, check=False)
    term.display.xdotool("key", "--delay", "8", *(["Up"] * UPS + ["Right"] * (STEPS - UPS)))
    time.sleep(STEPS * 0.020)
    wait_for_dialogue(term, work, "keyboard-drawing")
    ta, samples, mx, mn, _ = finish_drawing(term, work, dat, old, "keyboard drawing")
    want = [0.0] + [min(k, UPS) * UM / 175 for k in range(1, STEPS + 1)]
    if (ta, mx, mn) != (2.0, UM, -UM):
        q.fail("keyboard drawing: signal.dat holds Ta %r and bounds %r %r" % (ta, mx, mn))
    bad = [(n + 1, s, w) for n, (s, w) in enumerate(zip(samples, want)) if abs(s - w) > 1e-15]
    if bad:
        q.fail("keyboard drawing: samples differ from the ramp (number, got, want): %r" % bad[:5])


def at_surface(term, x, y):
    """Moves the pointer onto surface pixel (x, y) of the 640 x 480 picture,
    which the terminal shows 1:1 from its cell PIC_X."""
    term.display.xdotool("mousemove", "--window", term.wid, str(sx.PIC_X + x), str(y))


def mouse_drawing(term, work, dat):
    term.keys("l")
    term.wait_logged("age Down")  # its first letter is coloured apart
    term.keys("M")
    setup(term, ["Down", "Down", "Down", "Return"])  # the defaults: mouse, user's time, 1 ms
    old = open(dat, "rb").read()
    # Mouse cells of 8 x 8 surface pixels: column c puts the pen at 8c,
    # row r at 13r - 4 (row 10: 126, above the zero line 175; row 20: 256).
    at_surface(term, 60, 76)
    # The button through the X server's test extension: xterm takes no
    # events sent to its window (nor does xdotool's --window send others).
    term.display.xdotool("mousedown", "1")
    # The pen reads the mouse every 200 ms: each place is held longer.
    for x, y in ((60, 76), (300, 76), (310, 156), (600, 156)):
        at_surface(term, x, y)
        time.sleep(0.6)
    term.display.xdotool("mouseup", "1")
    wait_for_dialogue(term, work, "mouse-drawing")
    ta, samples, mx, mn, _ = finish_drawing(term, work, dat, old, "mouse drawing")
    high, low = (175 - 126) * UM / 175, (175 - 256) * UM / 175
    if (ta, mx, mn) != (1.0, UM, -UM):
        q.fail("mouse drawing: signal.dat holds Ta %r and bounds %r %r" % (ta, mx, mn))
    # High from column 64 to 304 (samples 6 ... 246), low from 312 to 570 (254 ... 512).
    bad = [(n, samples[n - 1]) for n in range(6, 247) if abs(samples[n - 1] - high) > 1e-15]
    bad += [(n, samples[n - 1]) for n in range(254, 513) if abs(samples[n - 1] - low) > 1e-15]
    if bad:
        q.fail("mouse drawing: samples off the stroke (number, value): %r" % bad[:5])


def run(term, home):
    work = os.path.join(home, "work")
    dat = os.path.join(work, "signal.dat")
    sx.main_screen(term)
    keyboard_drawing(term, work, dat)
    mouse_drawing(term, work, dat)
    term.quit_with_zero()
    print("PASS: pictures in " + work)


if __name__ == "__main__":
    main()
