#!/usr/bin/env python3
"""The whole road in a real browser: headless Chromium on qv5-web's page, the
workbench behind it on a pseudo-terminal with no display. The main screen;
a model built with the editor (ne, in the page); Graph and the spectrum; 300
cursor steps, after which the page's picture (device pixel ratio 1) is, pixel
for pixel, the picture F12 saved (through the page's button, offered as a
download) scaled by the encoder's own rule to the size the page shows; a
stroke with the mouse in the drawing editor, whose samples reach signal.dat;
a click on a menu item that chooses it; the tab closed and opened again,
showing the same screen; a second tab that takes the session over while the
first says so; and Quit, after which the page says the workbench has ended.

Usage: browser_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) when
chromium, its driver, python3-selenium or ImageMagick is missing."""

import math
import os
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pagetest as t  # noqa: E402
from pagetest import q  # noqa: E402

from_keys = None  # selenium's Keys, once it is known to be there

COLS, ROWS = 80, 25
MODEL = ["{ 2 V, 7 cycles over Ta }", "function SIGNALF(t: extended): extended;", "begin",
         "SIGNALF := 2 * cos(2 * pi * 7 * t / TA);", "end;"]


def main():
    global from_keys
    if len(sys.argv) != 3:
        q.fail("usage: browser_road_e2e.py INSTALLATION_DIR OUT_DIR")
    t.need_browser()
    t.tools_present()
    q.need_tools("ne")
    q.need_files(sys.argv[1], ["config.tps", "prog/QV_5", "prog/qv5-web", "prog/Mouse_qv", "web/index.html",
                               "web/xterm.js", "web/addon-image.js", "tp/tpc", "models/demo.dat"])
    from selenium.webdriver.common.keys import Keys
    from_keys = Keys
    out = os.path.abspath(sys.argv[2])
    home = t.private_installation(sys.argv[1], out)
    server = t.WebServer(home, out, "--linger", "2m")
    driver = None
    try:
        driver = t.browser()
        run(server, driver, home, out)
    finally:
        if driver:
            driver.quit()
        server.close()
    print("PASS: pictures in " + os.path.join(home, "work"))


def run(server, driver, home, out):
    work = os.path.join(home, "work")
    page = t.Page(driver, server.url)
    page.wait_for("Пробел")
    cell = page.cell()
    if (cell["w"], cell["h"]) != (10, 19):
        q.fail("the page chose cells of %r, not 10 x 19, in an 840 x 700 window" % cell)
    vga_colours(page, out)
    page.keys(" ")
    page.wait_for("Fc = ", "Quit")
    server.wait_logged("session start: ")
    shift_drag_selects(page)

    edit_model(page, work)
    menu_click(page)
    page = graph_and_cursor(page, server, work, out)
    mouse_drawing(page, work, out)
    page = reconnect(page, driver, server)
    page = take_over(driver, server)
    quit_workbench(page, server)
    whole_cells_at_ratio_two(server)
    lost_connection(driver, server)


def vga_colours(page, out):
    """The title screen's blue is the VGA blue (the terminal's own default
    blue is another): the most common colour of the terminal's cells."""
    shot = page.screenshot()
    t.save_ppm(shot, os.path.join(out, "title.ppm"))
    ox, oy = page.screen_origin()
    cell = page.cell()
    counts = {}
    for y in range(oy, oy + int(25 * cell["h"]), 3):
        for x in range(ox, ox + int(80 * cell["w"]), 3):
            c = t.rgb(shot, x, y)
            counts[c] = counts.get(c, 0) + 1
    commonest = max(counts, key=counts.get)
    if commonest != q.VGA[1]:
        q.fail("the title screen's commonest colour is %06x, not VGA blue" % commonest)


def shift_drag_selects(page):
    """While the menu takes the mouse, Shift and a drag select text all the same."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    col, row = page.find("Fc = ")
    cell, (ox, oy) = page.cell(), page.screen_origin()
    body = page.d.find_element("tag name", "body")

    def offset(c):
        return (int(ox + (c - 0.5) * cell["w"] - body.size["width"] / 2),
                int(oy + (row - 0.5) * cell["h"] - body.size["height"] / 2))
    (ActionChains(page.d).key_down(Keys.SHIFT).move_to_element_with_offset(body, *offset(col)).click_and_hold()
     .move_to_element_with_offset(body, *offset(col + 7)).release().key_up(Keys.SHIFT).perform())
    got = page.d.execute_script("return qv5.term.getSelection()")
    if not got.startswith("Fc = "):
        q.fail("Shift and a drag selected %r, not the text under them" % got)
    page.d.execute_script("qv5.term.clearSelection()")


def edit_model(page, work):
    """Edit: ne in the page, the old model erased line by line, the new one
    typed, saved and left; the workbench builds and runs it."""
    K = from_keys
    dat = os.path.join(work, "signal.dat")
    before = os.stat(dat).st_mtime_ns
    with open(os.path.join(work, "signal.inc")) as f:
        old_lines = len(f.read().split("\n"))
    page.keys("E")
    page.wait_until(lambda: "signal.inc" in page.text().strip().split("\n")[-1], "ne with signal.inc")
    page.keys(*([K.CONTROL + "y"] * (old_lines + 2)), pause=0.02)
    page.wait_until(lambda: "SIGNALF" not in page.text(), "an empty document in ne")
    for line in MODEL:
        page.keys(line, K.ENTER, pause=0.01)
    page.wait_for(MODEL[-2])
    page.keys(K.CONTROL + "s")
    time.sleep(0.3)
    page.keys(K.CONTROL + "q")
    page.wait_until(lambda: os.stat(dat).st_mtime_ns != before, "the model built and run", seconds=40)
    page.wait_for("Fc = ", MODEL[0], seconds=20)
    ta, samples, _, _, _ = q.read_samples(dat)
    want = [2 * math.cos(2 * math.pi * 7 * k / 512) for k in range(512)]
    if any(abs(s - w) > 1e-12 for s, w in zip(samples, want)):
        q.fail("signal.dat does not hold the samples of the model typed in the page")


def picture_saved(page, work):
    """F12 through the page's button: the picture the workbench saved, and the
    page's link to it, fetched as a browser downloads it."""
    before = set(os.listdir(work))
    page.button("F12")
    end = time.time() + q.patience(10)
    new = []
    while time.time() < end and not new:
        new = sorted(f for f in set(os.listdir(work)) - before if f.endswith(".png"))
        time.sleep(0.1)
    if not new:
        q.fail("F12 from the page's button saved no picture")
    name = new[0]
    page.wait_until(lambda: page.d.execute_script(
        "const a = document.getElementById('picture'); return !a.hidden && a.download === arguments[0]", name),
        "the link to " + name)
    href = page.d.execute_script("return document.getElementById('picture').href")
    time.sleep(0.3)
    with urllib.request.urlopen(href) as r:
        body = r.read()
        if "attachment" not in r.headers.get("Content-Disposition", ""):
            q.fail("the picture is not offered as a download")
    path = os.path.join(work, name)
    with open(path, "rb") as f:
        if f.read() != body:
            q.fail("the page's link gives another file than " + name)
    return q.Picture.read(path)


def quiet(page, seconds=0.8):
    """Until the terminal has taken no output for a while."""
    page.d.execute_script("window.qv5Quiet = Date.now(); if (!window.qv5Watch) { window.qv5Watch = true;"
                          " qv5.term.onWriteParsed(() => { window.qv5Quiet = Date.now(); }); }")
    end = time.time() + q.patience(20)
    while time.time() < end:
        if page.d.execute_script("return Date.now() - window.qv5Quiet") > seconds * 1000:
            return
        time.sleep(0.1)


def compare_picture(page, pic, out, name):
    cell = page.cell()
    box = t.fit_picture(COLS, ROWS, int(cell["w"]), int(cell["h"]))
    shot = page.screenshot()
    t.save_ppm(shot, os.path.join(out, name + ".ppm"))
    want = t.shown_at_size(pic, box[2], box[3])
    wrong = t.wrong_pixels(shot, page.screen_origin(), box, want)
    if wrong:
        q.fail("%s: %d pixels of the page's picture differ from the saved one scaled" % (name, wrong))


def graph_and_cursor(page, server, work, out):
    K = from_keys
    page.keys("g")
    quiet(page)
    page.keys("y", K.UP, K.UP, K.UP, K.UP, K.UP, K.ENTER)  # the spectrum up to 5 kHz
    quiet(page)
    page.keys(*([K.RIGHT] * 150 + [K.DOWN] * 150), pause=0.01)
    quiet(page)
    pic = picture_saved(page, work)
    if (pic.width, pic.height) != (640, 480):
        q.fail("the saved picture is %dx%d" % (pic.width, pic.height))
    quiet(page, 0.5)
    compare_picture(page, pic, out, "spectrum")
    # The tab goes away and comes back inside the graphics: the picture again, whole.
    page.d.get("about:blank")
    time.sleep(0.5)
    page = t.Page(page.d, server.url)
    quiet(page)
    compare_picture(page, pic, out, "spectrum-again")
    # Enter ends the measurement; "меню " leaves the graphics.
    page.keys(K.ENTER)
    quiet(page)
    page.keys(K.DOWN, K.ENTER)
    page.wait_for("Fc = ", "Quit")
    return page


def mouse_drawing(page, work, out):
    """Load, Mouse, the set-up's defaults (mouse, the user's time, 1 ms),
    Um = 2, and one stroke with the left button: high for the first half of
    the canvas, low for the second."""
    from selenium.webdriver.common.action_chains import ActionChains
    K = from_keys
    dat = os.path.join(work, "signal.dat")
    page.keys("l")
    page.wait_for("age Down")
    page.keys("M")
    page.wait_for("ачало работы")
    quiet(page, 0.5)
    page.keys(K.DOWN, K.DOWN, K.DOWN, K.ENTER)
    page.wait_for("Введите Um")
    page.keys("2", K.ENTER)
    page.wait_for("Для продолжения нажмите пробел")
    quiet(page, 0.5)
    page.keys(" ")
    quiet(page)
    old = open(dat, "rb").read()
    cell = page.cell()
    box = t.fit_picture(COLS, ROWS, int(cell["w"]), int(cell["h"]))
    ox, oy = page.screen_origin()
    body = page.d.find_element("tag name", "body")

    def at_surface(x, y):
        """The page point that shows surface pixel (x, y) of the 640 x 480 picture."""
        return ox + box[0] + (x + 0.5) * box[2] / 640, oy + box[1] + (y + 0.5) * box[3] / 480

    def move(x, y):
        px, py = at_surface(x, y)
        # ActionChains offsets are from the body's centre.
        size = body.size
        return int(round(px - size["width"] / 2)), int(round(py - size["height"] / 2))

    chain = ActionChains(page.d, duration=50)
    chain.move_to_element_with_offset(body, *move(60, 76)).click_and_hold()
    for x, y in ((60, 76), (300, 76), (310, 156), (600, 156)):
        chain.move_to_element_with_offset(body, *move(x, y)).pause(0.6)
    chain.release().perform()
    quiet(page)
    # The dialogue at the end of the line, then the closing message.
    page.keys(" ")
    end = time.time() + q.patience(10)
    while time.time() < end and open(dat, "rb").read() == old:
        time.sleep(0.1)
    quiet(page)
    page.keys(" ")
    page.wait_for("Fc = ", "Quit")
    ta, samples, mx, mn, _ = q.read_samples(dat)
    um = 2.0
    high, low = (175 - 126) * um / 175, (175 - 256) * um / 175
    if (ta, mx, mn) != (1.0, um, -um):
        q.fail("mouse drawing: signal.dat holds Ta %r and bounds %r %r" % (ta, mx, mn))
    bad = [(n, samples[n - 1]) for n in range(6, 247) if abs(samples[n - 1] - high) > 1e-15]
    bad += [(n, samples[n - 1]) for n in range(254, 513) if abs(samples[n - 1] - low) > 1e-15]
    if bad:
        q.fail("mouse drawing: samples off the stroke (number, value): %r" % bad[:5])


def menu_click(page):
    """Clicks on menu items choose them as the highlight and Enter would: Ta
    opens its box, "2  [ms]" in it sets the analysis time."""
    page.wait_for("Ta = 10.00")
    at = page.find("║Ta ")
    if at is None:
        q.fail("the main menu shows no Ta item", page.text())
    page.click_cell(at[0] + 1, at[1])
    page.wait_for("2  [ms]")
    page.click_cell(*page.find("2  [ms]"))
    page.wait_for("Ta = 2.00", "Fc = ", seconds=30)


def reconnect(page, driver, server):
    """The tab goes away and comes back: the same screen, repainted whole."""
    before = page.text()
    driver.get("about:blank")
    time.sleep(1)
    again = t.Page(driver, server.url)
    again.wait_until(lambda: again.text() == before, "the same screen after the reconnect")
    if server.log().count("session start") != 1:
        q.fail("the reconnect started a second workbench:\n" + server.log())
    return again


def take_over(driver, server):
    """A second tab takes the session; the first says so. The second goes on."""
    first = driver.current_window_handle
    driver.switch_to.new_window("tab")
    second = t.Page(driver, server.url)
    second.wait_for("Fc = ", "Quit")
    driver.switch_to.window(first)
    told = t.Page.attached(driver)
    told.wait_until(lambda: "another tab" in told.status(), "the first tab saying it was taken over")
    driver.switch_to.window(driver.window_handles[-1])
    return second


def quit_workbench(page, server):
    page.keys("q")
    page.wait_until(lambda: "has ended" in page.status(), "that the workbench has ended")
    server.wait_logged("session end: ")
    if "exit 0" not in server.log():
        q.fail("Quit did not end the workbench with 0:\n" + server.log())


def lost_connection(driver, server):
    """The connection breaks under an open page (the server killed, as a
    network that goes away says nothing either): a line says so, and that
    the page reconnects. The workbench goes with its terminal's hang-up."""
    page = t.Page(driver, server.url)
    page.wait_for("Пробел")
    server.proc.kill()
    server.proc.wait()
    page.wait_until(lambda: "Connection lost" in page.status() and "reconnecting" in page.status(),
                    "that the connection was lost")


def whole_cells_at_ratio_two(server):
    """On a screen of device pixel ratio 2 the cells are whole pixels too, in
    CSS and device pixels, and stay so when the window changes size."""
    driver = t.browser(1000, 800, 2)
    try:
        page = t.Page(driver, server.url)
        page.wait_for("Пробел")
        sizes = []
        for width, height in ((1000, 800), (1300, 900), (700, 600)):
            driver.set_window_size(width, height)
            page.wait_until(lambda: page.cell()["w"] * 80 <= driver.execute_script("return innerWidth"),
                            "cells that fit a %d-wide window" % width)
            time.sleep(0.3)
            c = page.cell()
            if any(abs(c[k] - round(c[k])) > 1e-6 for k in ("w", "h", "dh")) or abs(c["w"] * 2 - round(c["w"] * 2)) > 1e-6:
                q.fail("cells of %r at pixel ratio 2 in a %dx%d window" % (c, width, height))
            sizes.append((c["w"], c["h"]))
        if len(set(sizes)) < 2:
            q.fail("the cells kept one size in windows of three sizes: %r" % sizes)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
