#!/usr/bin/env python3
"""The editor's keys as the help text names them, tried on the real `ne` that
QV_5's Edit item opens in a tmux terminal. The keys are read from the
installed help.ctx, not written here: save and leave, its form for a
terminal without Alt, save then leave, leave without saving (ne's question
and the answer Help gives), and the two items of ne's menu. After each road
the model that should now stand (the edit, or the one before when the edit
was left unsaved) is on the main screen and its samples are in signal.dat,
so the edit went through the compiler and the model program. On the first
road ne's own Ctrl+Z (suspend) comes first: the editor must go on with the
edit, not stop and leave the workbench waiting.

The editing itself (erasing the lines, typing the model) uses ne's own keys;
only the ways out are taken from Help.

Usage: editor_keys_road_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped)
when tmux or ne is missing, or a part of the installation."""

import math
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402

TA = 10.0  # the demo model's analysis time, which the edits keep


def model(amplitude, cycles):
    """A cosine model, one line per source line, none indented (ne carries
    an indent over to the next line)."""
    return ["{ %g V, %d cycles over Ta }" % (amplitude, cycles),
            "function SIGNALF(t: extended): extended;",
            "begin",
            "SIGNALF := %g * cos(2 * pi * %d * t / TA);" % (amplitude, cycles),
            "end;"]


def cosine(amplitude, cycles):
    return [amplitude * math.cos(2 * math.pi * cycles * i / 512) for i in range(512)]


# ---------------------------------------------------------------- the help text

def edit_entries(help_text):
    """The key entries of the Edit item: {key: its text, lines joined}. An
    entry starts at column 15 with the key, then " - "; deeper lines go on."""
    lines = help_text.split("\n")
    start = next(i for i, l in enumerate(lines) if l.startswith("  Edit    - "))
    end = next(i for i in range(start + 1, len(lines)) if re.match(r"  \S+ +- ", lines[i]))
    entries, key = {}, None
    for line in lines[start:end]:
        m = re.match(r" {14}(\S+) +- (.*)$", line)
        if m:
            key = m.group(1)
            entries[key] = m.group(2)
        elif key and line.startswith(" " * 15) and line.strip():
            entries[key] += " " + line.strip()
        else:
            key = None
    return entries


def entry_with(entries, words):
    found = [(k, t) for k, t in entries.items() if words in t]
    if len(found) != 1:
        q.fail("Help's Edit item has %d key entries saying %r, not one: %r" % (len(found), words, entries))
    return found[0]


def matched(pattern, text, what):
    m = re.search(pattern, text)
    if not m:
        q.fail("Help does not say %s: %r" % (what, text))
    return m


def tmux_key(name):
    """A key as Help writes it ("Alt+X", "Ctrl+S", "F1", "Esc", "Y") as tmux
    sends it. Letters are the unshifted keys a student presses."""
    named = {"Esc": "Escape", "Enter": "Enter"}
    if name in named or re.fullmatch(r"F\d+", name):
        return named.get(name, name)
    m = re.fullmatch(r"(Alt|Ctrl)\+(\w)", name)
    if m:
        return ("M-" if m.group(1) == "Alt" else "C-") + m.group(2).lower()
    if re.fullmatch(r"\w", name):
        return name.lower()
    q.fail("Help names a key that this test cannot press: %r" % name)


def help_roads(help_text):
    """The ways out of the editor that Help names, each as
    (name, keys as tmux sends them, question to wait for or None, answer,
    True when the edit is kept). A menu road's keys end in the item's name."""
    entries = edit_entries(help_text)
    roads = []
    key, _ = entry_with(entries, "сохранить и выйти")
    roads.append(("save and leave: " + key, [tmux_key(key)], None, None, True))
    _, text = entry_with(entries, "сохранить и выйти")
    m = matched(r"(\S+) и сразу (\S+)\)", text, "how to save and leave without Alt")
    roads.append(("save and leave without Alt: %s %s" % m.groups(), [tmux_key(m.group(1)), tmux_key(m.group(2))],
                  None, None, True))
    save, _ = entry_with(entries, "сохранить, не выходя")
    leave, text = entry_with(entries, "выйти без сохранения")
    roads.append(("save, then leave: %s %s" % (save, leave), [tmux_key(save), tmux_key(leave)], None, None, True))
    question = matched(r'спрашивает "([^"]+)"', text, "the question ne asks").group(1)
    answer = matched(r"(\S+) - выйти без сохранения", text, "the answer that leaves").group(1)
    roads.append(("leave without saving: %s, %s" % (leave, answer), [tmux_key(leave)], question,
                  tmux_key(answer), False))
    menu, text = entry_with(entries, "меню ne")
    keep = matched(r"пункт (\S+) сохраняет и выходит", text, "the menu item that saves and leaves").group(1)
    drop = matched(r"([A-Z]\w*(?: [A-Z]\w*)*) выходит без сохранения", text,
                   "the menu item that leaves without saving").group(1)
    roads.append(("menu %s, %s" % (menu, keep), [tmux_key(menu), ("item", keep)], None, None, True))
    roads.append(("menu %s, %s, %s" % (menu, drop, answer), [tmux_key(menu), ("item", drop)], question,
                  tmux_key(answer), False))
    return roads


# ---------------------------------------------------------------- the editor

def ne_is_up(screen):
    last = [r for r in screen.split("\n") if r.strip()]
    return bool(last) and re.search(r"L:\s+\d+\s+C:\s+\d+.*signal\.inc", last[-1]) is not None


def retype(term, lines, old_count):
    """Erases the document line by line (Ctrl+Y) and types the lines."""
    for _ in range(old_count + 2):
        term.keys("C-y")
    term.wait_until(lambda s: "SIGNALF" not in s, "an empty document in ne")
    for line in lines:
        # tmux takes an argument that ends in ";" for its command separator:
        # the semicolons go as bytes.
        for i, part in enumerate(line.split(";")):
            if i:
                term.tmux("send-keys", "-t", "qv", "-H", "3b")
            if part:
                term.tmux("send-keys", "-t", "qv", "-l", part)
        term.keys("Enter")
    term.wait_for([lines[-2]])


def highlighted(term, item):
    """True when ne's open menu shows the item highlighted: its menus are
    drawn in reverse video, the highlighted item in plain colours."""
    raw = term.tmux("capture-pane", "-e", "-p", "-t", "qv")
    return re.search(r"\x1b\[0m(?:\x1b\[[0-9;]*m)*" + re.escape(item), raw) is not None


def choose_menu_item(term, item):
    term.wait_for([item])
    for _ in range(12):
        if highlighted(term, item):
            term.keys("Enter")
            return
        term.keys("Down")
        time.sleep(0.1)
    q.fail("ne's menu never highlighted " + repr(item), term.text())


def leave(term, keys, question, answer):
    for k in keys:
        if isinstance(k, tuple):
            choose_menu_item(term, k[1])
        else:
            term.keys(k)
    if question:
        term.wait_for([question])
        term.keys(answer)


# ---------------------------------------------------------------- the road

def check_model(term, work, lines, amplitude, cycles, road):
    screen = term.wait_for(["Ta =", "Help", "Quit", lines[0]], absent=["----------- error"], seconds=30)
    if not q.shows_source(screen, os.path.join(work, "signal.inc")):
        q.fail(road + ": the source window does not show signal.inc", screen)
    with open(os.path.join(work, "signal.inc")) as f:
        if [l.rstrip() for l in f.read().split("\n") if l.strip()] != lines:
            q.fail(road + ": signal.inc is not the model that should stand", screen)
    dat = os.path.join(work, "signal.dat")
    got_ta, samples, _, _, _ = q.read_samples(dat)
    want = cosine(amplitude, cycles)
    if got_ta != TA or any(abs(s - w) > 1e-12 for s, w in zip(samples, want)):
        q.fail(road + ": signal.dat does not hold the samples of %g V, %d cycles" % (amplitude, cycles), screen)


def run(term, home, roads):
    work = os.path.join(home, "work")
    term.start_qv5(home)
    with open(os.path.join(work, "signal.inc")) as f:
        old_count = len(f.read().split("\n"))
    standing = None  # (lines, amplitude, cycles) of the model that should stand
    for n, (road, keys, question, answer, kept) in enumerate(roads):
        amplitude, cycles = 0.5 + n, 3 + n
        lines = model(amplitude, cycles)
        if not kept and standing is None:
            q.fail("a road that drops its edit needs a saved model before it")
        dat = os.path.join(work, "signal.dat")
        before = os.stat(dat).st_mtime_ns
        term.keys("E")
        term.wait_until(ne_is_up, road + ": ne with signal.inc", seconds=20)
        retype(term, lines, old_count)
        if n == 0:
            # ne's Ctrl+Z suspends it: it must come back with the edit, or
            # the keys that follow go to a stopped editor.
            term.keys("C-z")
            term.wait_until(lambda s: ne_is_up(s) and lines[-2] in s, road + ": ne back after Ctrl+Z")
        leave(term, keys, question, answer)
        # The model program writes signal.dat anew after every build: a
        # road that drops its edit leaves a main screen that looks the same.
        term.wait_until(lambda _: os.stat(dat).st_mtime_ns != before, road + ": the model built and run",
                        seconds=30)
        if kept:
            standing = (lines, amplitude, cycles)
        check_model(term, work, standing[0], standing[1], standing[2], road)
        old_count = len(standing[0]) + 1
    term.quit_qv5()


def main():
    road = q.Road("qvkeys", ["config.tps", "prog/QV_5", "prog/command", "prog/help.ctx", "tp/tpc",
                             "models/signal.pas", "models/demo.inc", "models/demo.exe"], tools=("ne",))
    with open(os.path.join(road.home, "prog", "help.ctx"), encoding="utf-8") as f:
        roads = help_roads(f.read())
    # ne reads its keys and preferences from HOME: a fresh one has its own.
    road.env["HOME"] = os.path.join(road.out, "ne-home")
    os.makedirs(road.env["HOME"], exist_ok=True)
    with road as r:
        run(r.term, r.home, roads)
    print("PASS: " + "; ".join(r[0] for r in roads))


if __name__ == "__main__":
    main()
