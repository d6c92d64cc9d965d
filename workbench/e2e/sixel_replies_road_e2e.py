#!/usr/bin/env python3
"""The graph window and the drawing editor in terminal graphics, on a terminal
that the test plays itself on a pseudo-terminal (no display for the programs):

- a VT340's replies: each cursor step sends at most 3 KB of whole cells;
- replies no terminal gives (a cell of 999999 x 999999 pixels, a text area of
  100000 x 100000, a window size of 65535 x 65535 pixels, the drawing editor
  with a cell of 2000 x 1000): the picture comes at the bounded size, the
  program's resident memory stays within 64 MB of a run with real replies,
  and the program goes on to its ordinary end;
- a device-attributes reply that arrives in two reads, cut after its 33rd or
  36th byte: the picture still comes;
- every signal after which the terminal is put back (those that end the
  program, and SIGTSTP), in the graph window and in the drawing editor: the
  mouse reports that the picture turned on are off again; after SIGTSTP and
  SIGCONT they are on again and the picture comes whole;
- SIGSTOP and SIGCONT (a browser's re-attach), and changes of size: the
  picture comes again whole, fitted to the new size; smaller than 80 x 25 the
  terminal shows the text screen's own one-line notice and no picture, until
  it is big enough again.

Usage: sixel_replies_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped)
when a part of the installation is missing."""

import concurrent.futures
import os
import re
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402
import scripted_terminal as st  # noqa: E402

UP, DOWN, RIGHT, ENTER = b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\r"
IMAGE = b"\x1bP9;1q"
MORE_MEMORY_KB = 64 * 1024
# Each signal after which the terminal is put back and the program ends
# (SIGXFSZ the programs ignore: a write past the size limit fails instead).
ENDING = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS,
          signal.SIGFPE, signal.SIGILL, signal.SIGQUIT, signal.SIGSYS, signal.SIGXCPU, signal.SIGUSR1,
          signal.SIGUSR2, signal.SIGALRM, signal.SIGPIPE]


class Road:
    def __init__(self, source, scratch):
        self.source, self.scratch = source, scratch

    def home(self, name):
        return q.private_home(self.source, os.path.join(self.scratch, name))

    def start(self, name, program="prog/QV_5", answers=None, settings=None, **size):
        home = self.home(name)
        env = st.bare_environment(**(settings or {}))
        # Some forty programs run: each copy of the installation goes with its terminal.
        return st.ScriptedTerminal([program], home, env, answers=answers, name=name, scratch=home,
                                   stderr_path=os.path.join(self.scratch, name + ".stderr"), **size)


def replies(**changed):
    """A VT340's answers with some changed (None: not answered)."""
    answers = dict(st.VT340)
    for question, answer in changed.items():
        answers[{"area": b"\x1b[14t", "cell": b"\x1b[16t", "da1": b"\x1b[c"}[question]] = answer or []
    return answers


def main_screen(term):
    term.wait_for("Пробел")
    term.type(" ")
    term.wait_for("Fc = ")
    term.quiet()


def graph(term):
    """Graph from the main screen; the output's length when the picture has come."""
    mark = term.mark()
    term.type("g")
    term.wait_for(IMAGE, after=mark)
    return term.quiet()


def spectrum_and_back(term, what, step_bytes=None):
    """The spectrum up to 5 kHz, cursor steps, and back to the main screen;
    Quit ends with 0. With step_bytes, each step of either cursor, one at a
    time, must send at most that many bytes. The most memory resident before
    Quit, in KB."""
    mark = term.mark()
    term.type("y")
    term.type(UP * 5 + ENTER)
    term.quiet(1.0)
    if step_bytes:
        sent = []
        for key in [RIGHT] * 12 + [DOWN] * 8:
            before = term.mark()
            term.type(key)
            sent.append(term.quiet(0.2) - before)
        if max(sent) > step_bytes or min(sent) == 0:
            q.fail("%s: cursor steps sent %r bytes, each at most %d is the bound" % (what, sent, step_bytes))
        print("%s: cursor steps of %d to %d bytes" % (what, min(sent), max(sent)))
    term.type(RIGHT * 20 + DOWN * 20)
    term.quiet()
    term.type(ENTER)
    term.quiet()
    term.type(DOWN + ENTER)
    term.wait_for("Fc = ", after=mark)
    term.quiet()
    peak = term.peak_resident_kb()
    quit_with_zero(term, what)
    return peak


def quit_with_zero(term, what):
    term.type("q")
    code = term.wait_exit()
    if code != 0:
        q.fail("%s: QV_5 ended with %d" % (what, code))
    left = st.mouse_left_on(term.output())
    if left:
        q.fail("%s: mouse modes %s left on" % (what, ", ".join(left)))


def canvas(term, keys=DOWN * 3 + ENTER):
    """The drawing editor's set-up, by default with its first choices (mouse,
    time moved by the user, Ta = 1 ms), Um = 2, up to the canvas; the output's
    length when its picture has come."""
    term.wait_for("ачало работы")
    term.quiet(0.3)
    term.type(keys)
    term.wait_for("Введите Um")
    term.type("2\r")
    mark = term.wait_for("Для продолжения нажмите пробел")
    term.quiet(0.3)
    term.type(" ")
    term.wait_for(IMAGE, after=mark)
    return term.quiet()


def picture_sizes(data):
    """The sizes ("w;h") of the images in data, in order."""
    return [m.group(1).decode() for m in re.finditer(rb'\x1bP9;1q"1;1;(\d+;\d+)', data)]


# ---------------------------------------------------------------- replies

def baseline(road):
    term = road.start("baseline")
    try:
        main_screen(term)
        graph(term)
        # Whole cells, as this terminal gives no name: about 3 KB a step at most.
        return spectrum_and_back(term, "real replies", step_bytes=3072)
    finally:
        term.close()


def absurd_replies(road, baseline_kb):
    cases = [
        ("a cell of 999999 x 999999", replies(cell=[b"\x1b[6;999999;999999t"]), None, {}),
        ("a text area of 100000 x 100000", replies(cell=None, area=[b"\x1b[4;100000;100000t"]), None, {}),
        ("window size pixels of 65535 x 65535", replies(cell=None, area=None), {"QV_GRAPHICS": "terminal"},
         {"xpixel": 65535, "ypixel": 65535}),
    ]
    for what, answers, settings, size in cases:
        term = road.start("absurd-%d" % len(what), answers=answers, settings=settings, **size)
        try:
            main_screen(term)
            mark = term.mark()
            graph(term)
            bounded(term, what, baseline_kb, term.output(mark))
            peak = spectrum_and_back(term, what)
            if peak > baseline_kb + MORE_MEMORY_KB:
                q.fail("%s: %d KB resident at most after the spectrum, against %d KB" % (what, peak, baseline_kb))
        finally:
            term.close()
    # The drawing editor, a cell of 2000 x 1000: its canvas, a stroke, Ctrl+C.
    term = road.start("absurd-editor", "prog/Mouse_qv", answers=replies(cell=[b"\x1b[6;1000;2000t"]))
    try:
        mark = term.mark()
        canvas(term)
        term.type(b"\x1b[<0;100;100M\x1b[<32;400;300M\x1b[<0;400;300m")
        term.quiet()
        bounded(term, "the drawing editor, a cell of 2000 x 1000", baseline_kb, term.output(mark))
        term.type(b"\x03")
        code = term.wait_exit()
        if code != 130 or st.mouse_left_on(term.output()):
            q.fail("the drawing editor with a cell of 2000 x 1000 ended with %d, mouse modes %r left on"
                   % (code, st.mouse_left_on(term.output())))
    finally:
        term.close()


def bounded(term, what, baseline_kb, shown):
    peak = term.peak_resident_kb()
    if peak > baseline_kb + MORE_MEMORY_KB:
        q.fail("%s: %d KB resident at most, against %d KB with real replies" % (what, peak, baseline_kb))
    sizes = picture_sizes(shown)
    width, height = (int(n) for n in sizes[0].split(";"))
    # 80 columns of cells 64 pixels wide at most, 24 rows 128 high.
    if not (640 < width <= 80 * 64 and 480 < height <= 24 * 128):
        q.fail("%s: the picture came at %dx%d" % (what, width, height))
    print("%s: a %dx%d picture, %d KB resident at most" % (what, width, height, peak))


def cut_answers(road):
    da1 = b"\x1b[?64;1;2;4;6;9;15;16;17;18;21;22;28c"
    for cut in (33, 36):
        term = road.start("cut-%d" % cut, answers=replies(da1=[da1[:cut], da1[cut:]]))
        try:
            main_screen(term)
            mark = term.mark()
            term.type("g")
            term.wait_for(IMAGE, after=mark)
            if "нет графического".encode() in term.output(mark):
                q.fail("an answer cut at byte %d gave the no-display line as well" % cut)
            term.quiet()
            term.type("n")
            term.wait_for("Fc = ", after=mark)
            term.quiet()
            quit_with_zero(term, "an answer cut at byte %d" % cut)
        finally:
            term.close()


# ---------------------------------------------------------------- signals

def to_picture(road, name, editor):
    term = road.start(name, "prog/Mouse_qv" if editor else "prog/QV_5")
    if editor:
        canvas(term)
    else:
        main_screen(term)
        graph(term)
    if st.mouse_left_on(term.output()) != ["1000", "1002", "1006", "1016"]:
        q.fail("%s: the picture did not turn the mouse reports on" % name)
    return term


def ending_signal(road, sig, editor):
    name = "%s-%s" % ("editor" if editor else "graph", signal.Signals(sig).name)
    term = to_picture(road, name, editor)
    try:
        term.signal(sig)
        code = term.wait_exit()
        if code != 128 + sig:
            q.fail("%s: ended with %d, not by the signal" % (name, code))
        left = st.mouse_left_on(term.output())
        if left:
            q.fail("%s: mouse modes %s left on" % (name, ", ".join(left)))
    finally:
        term.close()


def stop_and_go_on(road, editor):
    name = "%s-SIGTSTP" % ("editor" if editor else "graph")
    term = to_picture(road, name, editor)
    try:
        term.signal(signal.SIGTSTP)
        term.wait_stopped()
        term.quiet(0.3)
        left = st.mouse_left_on(term.output())
        if left:
            q.fail("%s: stopped with mouse modes %s on" % (name, ", ".join(left)))
        mark = term.mark()
        term.signal(signal.SIGCONT)
        term.wait_for(IMAGE, after=mark)
        term.quiet()
        if st.mouse_left_on(term.output(mark)) != ["1000", "1002", "1006", "1016"]:
            q.fail("%s: going on did not turn the mouse reports on again" % name)
        if picture_sizes(term.output(mark))[:1] != ["640;480"]:
            q.fail("%s: going on did not send the whole picture" % name)
    finally:
        term.close()


def signals(road):
    jobs = [(ending_signal, sig, editor) for editor in (False, True) for sig in ENDING]
    jobs += [(lambda r, _, e: stop_and_go_on(r, e), None, editor) for editor in (False, True)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        for future in [pool.submit(job, road, sig, editor) for job, sig, editor in jobs]:
            future.result()
    print("%d signals in the graph window and the drawing editor: the mouse reports off" % len(jobs))


# ---------------------------------------------------------------- sizes

def notice_of(road):
    """The bytes of the text screen's notice in a terminal of 60 x 20."""
    term = road.start("notice")
    try:
        main_screen(term)
        mark = term.mark()
        term.resize(60, 20)
        term.quiet()
        notice = term.output(mark)
        term.resize(80, 25)
        term.quiet()
        term.type("q")
        term.wait_exit()
        return notice
    finally:
        term.close()


def lost_and_sent_again(road, notice):
    term = road.start("sizes")
    try:
        main_screen(term)
        graph(term)
        steps = [
            ("SIGSTOP and SIGCONT", None, "640;480"),
            ("a terminal of 100 x 30", (100, 30), "780;580"),
            ("a terminal of 60 x 20", (60, 20), None),
            ("80 x 25 again", (80, 25), "640;480"),
        ]
        for what, size, whole in steps:
            mark = term.mark()
            if size:
                term.resize(*size)
            else:
                term.signal(signal.SIGSTOP)
                term.wait_stopped()
                term.signal(signal.SIGCONT)
            if whole:
                term.wait_for(IMAGE, after=mark)
            term.quiet()
            sent = term.output(mark)
            sizes = picture_sizes(sent)
            if whole and sizes[:1] != [whole]:
                q.fail("%s: the picture came as %r, not whole at %s" % (what, sizes, whole))
            if not whole and (sizes or sent != notice):
                q.fail("%s: %d images and %r, not the text screen's notice %r" % (what, len(sizes), sent, notice))
        term.type("n")
        term.wait_for("Fc = ")
        term.quiet()
        quit_with_zero(term, "after the changes of size")
    finally:
        term.close()
    print("a stop and changes of size: the picture again whole each time, the notice in between")


def main():
    if len(sys.argv) != 3:
        q.fail("usage: sixel_replies_road_e2e.py INSTALLATION_DIR OUT_DIR")
    q.need_files(sys.argv[1], ["config.tps", "prog/QV_5", "prog/Mouse_qv", "prog/command", "bgi/litt.chr",
                               "models/demo.dat"])
    road = Road(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
    os.makedirs(road.scratch, exist_ok=True)
    baseline_kb = baseline(road)
    absurd_replies(road, baseline_kb)
    cut_answers(road)
    signals(road)
    lost_and_sent_again(road, notice_of(road))
    print("PASS")


if __name__ == "__main__":
    main()
