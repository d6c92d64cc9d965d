#!/usr/bin/env python3
"""The drawing road: QV_5 in a tmux terminal with its windows on an Xvfb
display. Load, "Mouse", the keyboard with automatic time and Ta = 2 ms,
Um = 2, a ramp drawn with Up keys and then Right keys to the end, the space
bar at the end-of-line dialogue and at the closing message; back in QV_5 the
main screen shows vorn.pas, signal.dat holds the ramp, Graph draws it where
the logical layout puts it, and a Ta item runs vorn, which keeps signal.dat
and its Ta and is not said to run long while it waits for its key.
The window's pictures (F12) stay in the work directory for a look.

Usage: drawing_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) when
Xvfb, xdotool or tmux is missing, or a part of the installation."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402

UM = 2.0
TA = 2.0
UPS = 80  # rows climbed, one column each: automatic time moves on every key
STEPS = 511  # with automatic time the pen goes from column 58 to 569


def main():
    with q.Road("qvdrawing", ["config.tps", "prog/QV_5", "prog/Mouse_qv", "prog/command", "prog/vorn",
                              "prog/vorn.pas", "prog/color.qv", "bgi/litt.chr", "models/signal.pas",
                              "models/demo.dat"], display=True) as r:
        run(r.term, r.display, r.home)


def drawn_samples():
    """Sample 1 stays 0; step k (k = 1 ... 511) writes sample k + 1 with the
    pen's row, UPS rows above the zero line at most: v = rows * Um / 175."""
    return [0.0] + [min(k, UPS) * UM / 175 for k in range(1, STEPS + 1)]


def setup(term):
    """The set-up menu in the terminal: keyboard, automatic time, 2 ms, start,
    Um, and the space bar."""
    term.wait_for(["Начало работы"])
    term.keys("Enter")  # the cursor box
    term.wait_for(["Клаиатура", "Мышь"])
    term.keys("Enter")  # "Клаиатура "
    term.keys("Escape", "Down", "Enter")  # the time box
    term.wait_for(["Автоматическое изменение времени", "Изменение времени пользователем"])
    term.keys("Enter")  # "Автоматическое изменение времени"
    term.keys("Escape", "Down", "Enter")  # the Ta box
    term.wait_for(["20 [мс]"])
    term.keys("2")
    # Esc and a letter in one read would be Alt with the letter: the letter
    # waits until the Esc has closed the Ta box.
    term.keys("Escape")
    term.wait_for(["Начало работы"], absent=["20 [мс]"])
    term.keys("Н")  # "Начало работы"
    term.wait_for(["Введите Um"])
    term.keys("2", "Enter")
    term.wait_for(["Для продолжения нажмите пробел"])
    term.keys("Space")


def wait_for_dialogue(display, wid, work):
    """Pictures of the editor's window until the end-of-line dialogue shows
    its yellow text right of the canvas (x from 573)."""
    # The steps cannot end sooner than 20 ms each.
    time.sleep(STEPS * 0.020)
    end = time.time() + q.patience(30)
    while time.time() < end:
        path, pic = display.picture(wid, work)
        kkx, kky = (pic.width - 1) / 640, (pic.height - 1) / 350
        if q.is_colour(pic, q.VGA[14], q.pc_round(573 * kkx), pic.width - 1, q.pc_round(95 * kky),
                     q.pc_round(200 * kky)):
            return path
        time.sleep(0.5)
    q.fail("the end-of-line dialogue never showed")


def run(term, display, home):
    work = os.path.join(home, "work")
    prog = os.path.join(home, "prog")
    dat = os.path.join(work, "signal.dat")
    term.start_qv5(home)
    with open(dat, "rb") as f:
        demo = f.read()

    # Load, "Mouse": the editor's set-up in the terminal, its canvas in a window.
    term.keys("L")
    term.wait_for(["Page Up", "Mouse", "Page Down"])
    term.keys("M")
    setup(term)
    wid = display.window()
    if wid is None:
        q.fail("the drawing editor's window never opened", term.text())

    # Every key is one column; the keys queue up and the pen follows, 20 ms a
    # step. Typed in the terminal, they count as in the window.
    term.keys(*(["Up"] * UPS + ["Right"] * (STEPS - UPS)))
    wait_for_dialogue(display, wid, work)
    display.keys(wid, "space")  # no undo: the drawing ends
    term.wait_until(lambda _: open(dat, "rb").read() != demo, "the drawn signal.dat", seconds=10)
    term.wait_until(lambda _: all(os.path.exists(os.path.join(work, "signal." + e)) for e in ("exe", "inc")),
                    "vorn's copies")
    display.picture(wid, work)  # the closing message, for a look
    term.keys("Space")
    if not display.gone():
        q.fail("the drawing editor's window stayed open")

    # Back in QV_5: vorn.pas as the source, the library's frame again, the ramp.
    # The main screen that the editor left comes back first, and the rebuild
    # with the new source follows it.
    screen = term.wait_until(lambda s: all(w in s for w in ("function  signal.inc", "Help", "Quit"))
                             and "Page Down" not in s and q.shows_source(s, os.path.join(prog, "vorn.pas")),
                             "the main screen with vorn.pas as the source")
    ta, samples, mx, mn, mn2 = q.read_samples(dat)
    if (ta, mx, mn, mn2) != (TA, UM, -UM, -UM):
        q.fail("signal.dat holds Ta %r and bounds %r %r %r" % (ta, mx, mn, mn2))
    want = drawn_samples()
    bad = [(n + 1, s, w) for n, (s, w) in enumerate(zip(samples, want)) if abs(s - w) > 1e-15]
    if bad:
        q.fail("samples differ from the ramp drawn (number, got, want): %r" % bad[:5])
    if "Ta = %4.2f [ms]" % TA not in screen:
        q.fail("the Ta field does not show the drawing's %g ms" % TA, screen)
    with open(dat, "rb") as f:
        drawn = f.read()

    # Graph: the ramp in the trace colour where the layout puts it; N closes.
    with open(os.path.join(prog, "color.qv"), "rb") as f:
        colours = f.readline()
    trace_colour, axis_colour = q.VGA[colours[3] - ord("a")], q.VGA[colours[6] - ord("a")]
    wid = q.graph_showing(term, display, work, want, UM, trace_colour, axis_colour,
                          (10, 40, UPS, UPS + 20, 200, 350, 500), "the time plot")
    display.keys(wid, "n")
    if not display.gone():
        q.fail("the graph window stayed open after N")
    term.wait_for(["function  signal.inc", "Help", "Quit"])

    # A Ta item runs vorn: its two lines, Enter, and the samples untouched.
    term.keys("T", "5")
    term.wait_for(["Uses Loud\\Mouse", "press Enter to continue"])
    # vorn waits for its key: no word of a long run over its prompt.
    time.sleep(q.patience(1.5))
    if "Модель считает" in term.text():
        q.fail("the help row calls vorn's wait for Enter a long run", term.text())
    # vorn writes at the cursor, after the Ta field, and its lines scroll the
    # screen as a console child's lines do; Quit below ends the program only
    # once vorn has taken its Enter. The samples read back are still the
    # drawing's, so the screen is rebuilt with their Ta, not the item's.
    term.keys("Enter")
    screen = term.wait_for(["Ta = %4.2f [ms]" % TA, "function  signal.inc"],
                           absent=["20 [ms]", "press Enter to continue"])
    if not q.shows_source(screen, os.path.join(prog, "vorn.pas")):
        q.fail("the rebuilt screen does not show vorn.pas", screen)
    with open(dat, "rb") as f:
        if f.read() != drawn:
            q.fail("running vorn changed signal.dat")
    term.quit_qv5()
    print("PASS: the window's pictures are in " + work)


if __name__ == "__main__":
    main()
