#!/usr/bin/env python3
"""The road of a signal made elsewhere: QV_5 in a tmux terminal with its
windows on an Xvfb display. While it runs, qvdat makes an oscilloscope's CSV
export (5000 points over 12.5 ms, in seconds: 2 V at 2 kHz and 1 V at 3 kHz)
into one of the student's own models over Ta = 10 ms; Load lists it, and
"Вернуть" makes it the current model. Graph draws its samples, the spectrum
has its two lines (20 and 30 cycles over Ta, the second half the first) and
nothing between, every Unit transform shows it; after a restart it is still
in Load, with a spreadsheet's table and a WAV recording that came in the
same way, the recording with the Ta of 512 samples at its rate.

Usage: table_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) when
Xvfb, xdotool or tmux is missing, or a part of the installation."""

import math
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402


def main():
    with q.Road("qvtable", ["config.tps", "prog/QV_5", "prog/qvdat", "prog/command", "prog/vorn",
                            "prog/vorn.pas", "prog/color.qv", "bgi/litt.chr", "models/signal.pas",
                            "models/demo.dat"], display=True) as r:
        run(r.term, r.display, r.home, r.out)


def write_inputs(out):
    """The scope's export, a spreadsheet's column of 512 values with decimal
    commas, and a WAV recording of 600 samples at 44.1 kHz."""
    scope = os.path.join(out, "scope.csv")
    with open(scope, "w") as f:
        f.write("Model,DSO-X 2002A\nTime (s),CH1 (V)\n")
        for i in range(5000):
            t = i * 12.5e-3 / 5000
            f.write("%.9e,%.6e\n" % (t, 2 * math.cos(2 * math.pi * 2000 * t) + math.cos(2 * math.pi * 3000 * t)))
    sheet = os.path.join(out, "sheet.csv")
    with open(sheet, "w") as f:
        f.write("U\n" + "".join("%d,25\n" % (i % 5) for i in range(512)))
    frames = b"".join(struct.pack("<h", int(10000 * math.sin(2 * math.pi * i / 50))) for i in range(600))
    fmt = struct.pack("<HHIIHH", 1, 1, 44100, 88200, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(frames)) + frames
    wav = os.path.join(out, "voice.wav")
    with open(wav, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    return scope, sheet, wav


def qvdat(home, *args):
    """qvdat in the installation directory, as the README runs it."""
    done = subprocess.run([os.path.join(home, "prog", "qvdat"), *args], cwd=home, capture_output=True, text=True)
    if done.returncode != 0:
        q.fail("qvdat %s: %s" % (" ".join(args), done.stderr))
    return done.stdout


def colours(home):
    with open(os.path.join(home, "prog", "color.qv"), "rb") as f:
        return [[c - ord("a") for c in line[:9]] for line in f.read().split(b"\n")[:4]]


def column_has(pic, x, y1, y2, colour):
    return sum(1 for y in range(y1, y2 + 1) if pic.at(x, y) == colour)


# Samples at whole milliseconds (and near them), where both tones peak: 3 V,
# far from the axis that the trace crosses in between.
PEAKS = (1, 52, 103, 257, 359)


def check_graph(term, display, work, sets, samples, bound):
    """Graph: the time plot of the samples; Y and Fв = 5 kHz: the spectrum's
    lines k = 20 (2 V, the tallest, GY(100) high at column 350 + 5 k) and
    k = 30 (1 V, half of it), none at k = 25; then "меню "."""
    G1, LL = 3, 6
    wid = q.graph_showing(term, display, work, samples, bound, q.VGA[sets[0][G1]], q.VGA[sets[0][LL]], PEAKS,
                          "the time plot of the table")
    display.keys(wid, "y")
    display.keys(wid, "Up", "Up", "Up", "Up", "Up", "Return")
    _, spectrum = display.picture(wid, work)
    kkx, kky = (spectrum.width - 1) / 640, (spectrum.height - 1) / 350
    gx = lambda x: q.pc_round(x * kkx)  # noqa: E731
    gy = lambda y: q.pc_round(y * kky)  # noqa: E731
    line = q.VGA[sets[1][G1]]
    tall = gy(100)
    half = q.pc_round(0.5 * tall)
    rows_of = lambda h: gy(179) - gy(179 - h)  # noqa: E731
    k20 = column_has(spectrum, gx(450), gy(179 - tall), gy(179) - 1, line)
    k30 = column_has(spectrum, gx(500), gy(179 - half), gy(179) - 1, line)
    above30 = column_has(spectrum, gx(500), gy(40), gy(179 - half) - 3, line)
    k25 = column_has(spectrum, gx(475), gy(60), gy(179) - 2, line)
    if k20 < rows_of(tall) - 1 or k30 < rows_of(half) - 1 or above30 > 0 or k25 > 0:
        q.fail("the spectrum's lines: k = 20 %d rows (want %d), k = 30 %d (want %d, %d above), k = 25 %d"
               % (k20, rows_of(tall), k30, rows_of(half), above30, k25))
    display.keys(wid, "Return", "Return", "Down", "Return")
    if not display.gone():
        q.fail("the graph window stayed open after \"меню \"")
    term.wait_for(["function  signal.inc", "Help", "Quit"])


def check_transforms(term, display, work, sets):
    """Each Unit item shows a transformed trace in a window; N closes it."""
    G1 = 3
    for item in ("Integr", "Hilbert", "Fm", "Ssb+", "Ssb-"):
        term.keys("U")
        term.wait_for([item])
        term.keys(*(["Down"] * ["Integr", "Hilbert", "Fm", "Ssb+", "Ssb-"].index(item)), "Enter")
        wid = display.window()
        if wid is None:
            q.fail(item + " opened no window", term.text())
        _, pic = display.picture(wid, work)
        kkx, kky = (pic.width - 1) / 640, (pic.height - 1) / 350
        axis = q.pc_round(175 * kky) + q.pc_round(5 * kky)
        trace = sum(1 for x in range(q.pc_round(10 * kkx), q.pc_round(310 * kkx))
                    for y in range(axis - q.pc_round(150 * kky), axis + q.pc_round(150 * kky))
                    if pic.at(x, y) == q.VGA[sets[0][G1]])
        if trace < 300:
            q.fail("%s shows almost no trace (%d pixels)" % (item, trace))
        display.keys(wid, "n")
        if not display.gone():
            q.fail("the window of %s stayed open after N" % item)
        term.wait_for(["function  signal.inc", "Help", "Quit"])


def run(term, display, home, out):
    work = os.path.join(home, "work")
    sets = colours(home)
    scope, sheet, wav = write_inputs(out)
    term.start_qv5(home)

    # qvdat while the workbench runs: the scope's record as an own model.
    said = qvdat(home, "from-scope", scope, "--model", "--ta", "10")
    label = said.split('Load lists it as "')[-1].split('"')[0]
    if not label.startswith("Моя ") or "таблица scope.csv, Ta 10 мс" not in label:
        q.fail("qvdat said " + repr(said))
    expected = os.path.join(out, "expected.dat")
    qvdat(home, "from-scope", scope, expected, "--ta", "10")

    # Load lists it after the catalogue; "Вернуть" makes it current.
    screen = q.own_models_page(term)
    if label not in screen:
        q.fail("Load does not list " + repr(label), screen)
    term.keys("Down", "Enter")
    term.wait_for(["Вернуть", "Удалить"])
    term.keys("Enter")
    screen = term.wait_for(["таблица scope.csv, Ta 10 мс", "Ta = 10.00 [ms]", "Help", "Quit"], absent=["Вернуть"])
    with open(os.path.join(work, "signal.dat"), "rb") as a, open(expected, "rb") as b:
        if a.read() != b.read():
            q.fail("work/signal.dat is not the table qvdat made")
    ta, samples, mx, mn, _ = q.read_samples(os.path.join(work, "signal.dat"))
    check_graph(term, display, work, sets, samples, max(abs(mx), abs(mn)))
    check_transforms(term, display, work, sets)
    term.quit_qv5()

    # Two more ways in; after a restart all three are in Load.
    qvdat(home, "from-csv", sheet, "--model", "--ta", "5")
    qvdat(home, "from-wav", wav, "--model")
    term.start_qv5(home)
    screen = q.own_models_page(term)
    for want in ("таблица scope.csv, Ta 10 мс", "таблица sheet.csv, Ta 5 мс", "запись voice.wav, Ta 11.61 мс"):
        if want not in screen:
            q.fail("Load does not list " + repr(want) + " after a restart", screen)
    # The recording: its Ta of 512 samples at 44.1 kHz. (The table current at
    # Quit was kept again by the start, and so stands first.)
    own = [r for r in screen.split("\n") if "Моя " in r]
    if "таблица scope.csv" not in own[0]:
        q.fail("the model the start kept is not the newest", screen)
    at = [i for i, r in enumerate(own) if "запись voice.wav" in r][0]
    term.keys(*(["Down"] * (at + 1)), "Enter")
    term.wait_for(["Вернуть"])
    term.keys("Enter")
    term.wait_for(["запись voice.wav", "Ta = 11.61 [ms]", "Help", "Quit"], absent=["Вернуть"])
    term.quit_qv5()
    print("PASS: pictures in " + work)


if __name__ == "__main__":
    main()
