#!/usr/bin/env python3
"""QV_5 where the old system would have gone wrong, in tmux on private copies
of the installation tree:

- an installation 200 characters deep with a blank in its path: the edit,
  library and drawing roads pass there (start-up copies, Edit with an error
  and a good model, Load, Mouse and the graph window), a catalogue name of
  224 letters loads, and nothing is written outside the installation nor
  under a name it did not mean;
- links planted as work/signal.new, work/signal.dat and work/tp.dat: the next
  build and run replace them, and the files they point to stay as they were;
- SIGTERM or SIGHUP to QV_5 alone while look or ne runs: the child ends, and
  the shell gets its terminal back off the alternate screen, in cooked mode;
- a child that fails: ne not in PATH (the Debian package named), ne on a
  terminal it cannot use, the help viewer missing (the interpreter's own
  complaint): each says so on the text screen and waits for a key.

Usage: paths_e2e.py INSTALLATION_DIR SCRATCH_DIR"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
import qvtmux  # noqa: E402

ROADS = os.path.join(here, "..", "..", "workbench", "e2e")
DEPTH = 200
KEY_WAIT = "Нажмите клавишу"
MAIN = ["function  signal.inc", "Ta =", "Quit"]

TYPO = """function SIGNALF(t: extended): extended;
begin
  SIGNALF := coz(2 * pi * t / TA);
end;
"""
COSINE = """{ One cycle of a cosine, built beside planted links. }
function SIGNALF(t: extended): extended;
begin
  SIGNALF := cos(2 * pi * t / TA);
end;
"""


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, text):
    with open(path, "w", newline="\r\n") as f:
        f.write(text)


def deep_dir(base, depth, leaf):
    """base/"my lab"/qqq.../leaf, the letters making the whole path `depth`
    characters long."""
    head = os.path.join(base, "my lab")
    pad = depth - len(head) - 2 - len(leaf)
    if pad < 1:
        qvtmux.skip("the scratch directory is too deep for a %d-character installation" % depth)
    return os.path.join(head, "q" * pad, leaf)


def all_paths(top):
    out = set()
    for root, dirs, names in os.walk(top):
        out.update(os.path.join(root, n) for n in dirs + names)
    return out


def meant(home, path):
    """A file that the programs may make in an installation: the work
    directory's model set, listing, lock, pictures and the history of the
    student's own models with its entries; the model sets that a
    road's test adds to the library are its own."""
    rel = os.path.relpath(path, home)
    if rel.startswith("models" + os.sep):
        return True
    if not rel.startswith("work" + os.sep):
        return False
    if rel.startswith(os.path.join("work", "history") + os.sep):
        return True
    name = os.path.basename(rel)
    return name.startswith("signal.") or name in ("tp.dat", ".qv5.lock", "history") or name.endswith(".png")


def editor_bin(scratch, ready):
    """A stand-in ne that writes the model put ready into the file it is given."""
    bin_dir = os.path.join(scratch, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    path = os.path.join(bin_dir, "ne")
    with open(path, "w") as f:
        f.write("#!/bin/sh\ncat '%s' > \"$1\"\n" % ready)
    os.chmod(path, 0o755)
    return bin_dir


# ---------------------------------------------------------------- deep paths with a blank

def roads_in_a_deep_installation(source, scratch):
    """The users' roads, each in an installation DEPTH characters deep with a
    blank in its path."""
    base = os.path.join(scratch, "deep")
    shutil.rmtree(base, ignore_errors=True)
    skipped = []
    for road in ("edit_road", "library_road", "drawing_road"):
        out = deep_dir(base, DEPTH - len("/home"), road)
        os.makedirs(out)
        before = all_paths(base)
        run = subprocess.run([sys.executable, os.path.join(ROADS, road + "_e2e.py"), source, out],
                             capture_output=True, text=True, timeout=240)
        home = os.path.join(out, "home")
        if run.returncode == qvtmux.SKIP:
            skipped.append(road)
            continue
        if run.returncode != 0:
            qvtmux.fail("the %s road in %r (%d characters):\n%s" % (road, home, len(home), run.stdout + run.stderr))
        # Only the road's own directory gains files; in the installation only
        # the work directory, under the names it uses.
        new = all_paths(base) - before
        stray = [p for p in new if not p.startswith(out + os.sep)]
        stray += [p for p in new if p.startswith(home + os.sep) and not meant(home, p)
                  and not os.path.lexists(os.path.join(source, os.path.relpath(p, home)))]
        if stray:
            qvtmux.fail("the %s road wrote outside what it meant: %r" % (road, sorted(stray)[:5]))
    if skipped:
        print("note: skipped in the deep installation (a tool is missing): " + ", ".join(skipped))


def long_catalogue_name(source, scratch):
    """Load of a catalogue name of 224 letters in the deep installation: the
    copy line is over 255 characters and must not be cut."""
    out = deep_dir(os.path.join(scratch, "deep"), DEPTH - len("/home"), "long_name")
    home = qvtmux.private_home(source, os.path.join(out, "home"))
    models, work = os.path.join(home, "models"), os.path.join(home, "work")
    name = "n" * 224
    for ext in ("exe", "dat"):
        shutil.copy2(os.path.join(models, "cosine." + ext), os.path.join(models, name + "." + ext))
    write(os.path.join(models, name + ".inc"), "{ The model of the longest name. }\n" + COSINE.split("\n", 1)[1])
    with open(os.path.join(models, "infor.mod"), "rb") as f:
        catalogue = f.read()
    with open(os.path.join(models, "infor.mod"), "wb") as f:
        f.write(name.encode() + b"\r\n" + catalogue)
    term = qvtmux.Terminal("qvpaths", os.environ)
    try:
        term.start_qv5(home)
        term.keys("L")
        term.wait_for(["Page Up", "Mouse", "Page Down"])
        term.keys("Down", "Enter")
        screen = term.wait_for(["The model of the longest name", "Quit"], absent=["Page Down"])
        for ext in ("inc", "exe", "dat"):
            if read(os.path.join(models, name + "." + ext)) != read(os.path.join(work, "signal." + ext)):
                qvtmux.fail("work/signal.%s is not the long-named model's" % ext, screen)
        term.quit_qv5()
    finally:
        term.close()


# ---------------------------------------------------------------- planted links

def planted_links(source, scratch):
    case = os.path.join(scratch, "links")
    home = qvtmux.private_home(source, os.path.join(case, "home"))
    work = os.path.join(home, "work")
    victims = os.path.join(case, "victims")
    os.makedirs(victims, exist_ok=True)
    ready = os.path.join(case, "next.inc")
    write(ready, COSINE)
    env = dict(os.environ, PATH=editor_bin(case, ready) + os.pathsep + os.environ.get("PATH", ""))
    env.pop("DISPLAY", None)
    term = qvtmux.Terminal("qvlinks", env)
    try:
        term.start_qv5(home)
        planted = {}
        for name in ("signal.new", "signal.dat", "tp.dat"):
            victim = os.path.join(victims, name)
            with open(victim, "wb") as f:
                f.write(b"the user's own file, not to be written\n")
            path = os.path.join(work, name)
            if os.path.lexists(path):
                os.remove(path)
            os.symlink(victim, path)
            planted[name] = victim
        term.keys("E")
        term.wait_for(["One cycle of a cosine", "Ta = 10.00"] + MAIN, absent=["----------- error"])
        term.keys("T", "2")  # the frame runs again, on the links' places
        term.wait_until(lambda s: "20 [ms]" not in s and "Ta = 2.00" in s, "the 2 ms run")
        dat = os.path.join(work, "signal.dat")
        term.wait_until(lambda _: not os.path.islink(dat) and qvtmux.read_samples(dat)[0] == 2.0, "the 2 ms samples")
        for name, victim in planted.items():
            if read(victim) != b"the user's own file, not to be written\n":
                qvtmux.fail("a write went through the link planted as work/" + name, term.text())
        for name in ("signal.dat", "tp.dat"):
            if os.path.islink(os.path.join(work, name)):
                qvtmux.fail("work/%s is still the planted link" % name)
        if "signal.inc" not in read(os.path.join(work, "tp.dat")).decode("utf-8", "replace") and \
                read(os.path.join(work, "tp.dat")).strip():
            qvtmux.fail("work/tp.dat holds no listing of the build")
        term.quit_qv5()
    finally:
        term.close()


# ---------------------------------------------------------------- stop signals

def stop_signals(source, scratch):
    cases = [("look", "H", signal.SIGTERM), ("ne", "E", signal.SIGHUP), ("ne", "E", signal.SIGTERM)]
    if shutil.which("ne") is None:
        print("note: ne is not installed; only the help viewer is stopped")
        cases = cases[:1]
    for child, key, sig in cases:
        home = qvtmux.private_home(source, os.path.join(scratch, "stop_%s_%d" % (child, sig)))
        term = qvtmux.Terminal("qvstop", os.environ)
        try:
            term.start_qv5(home)
            qv5 = term.program_pid()
            term.keys(key)
            end, found = time.time() + qvtmux.patience(15), None
            while time.time() < end and found is None:
                found = next((p for p in qvtmux.descendants(qv5) if qvtmux.comm(p) == child), None)
                time.sleep(0.05)
            if found is None:
                qvtmux.fail("%s never started" % child, term.text())
            time.sleep(0.5)  # its screen is up
            os.kill(qv5, sig)
            screen = term.wait_until(lambda s: re.search(r"exit-code=\d", s), "QV_5's end", 15)
            if qvtmux.alive(found):
                qvtmux.fail("%s was left running after %s to QV_5" % (child, signal.Signals(sig).name), screen)
            if term.tmux("display-message", "-p", "-t", "qv", "#{alternate_on}").strip() != "0":
                qvtmux.fail("the shell got the alternate screen after %s" % signal.Signals(sig).name, screen)
            term.keys("clear; echo modes=$(stty -a | tr ' ;' '\\n\\n' | grep -xE -- '-?(icanon|echo|isig|icrnl|opost)')",
                      "Enter")
            screen = term.wait_until(lambda s: re.search(r"^modes=.*opost", s, re.M), "the terminal's modes")
            modes = re.search(r"^modes=(.*)$", screen, re.M).group(1).split()
            if sorted(modes) != ["echo", "icanon", "icrnl", "isig", "opost"]:
                qvtmux.fail("the terminal was not put back after %s: %r" % (signal.Signals(sig).name, modes), screen)
        finally:
            term.close()


# ---------------------------------------------------------------- failing children

def path_without(scratch, program):
    """A directory of links to every program on PATH but `program`."""
    bin_dir = os.path.join(scratch, "no_" + program)
    shutil.rmtree(bin_dir, ignore_errors=True)
    os.makedirs(bin_dir)
    for d in os.environ.get("PATH", "").split(os.pathsep):
        if not os.path.isdir(d):
            continue
        for name in os.listdir(d):
            target = os.path.join(bin_dir, name)
            if name != program and not os.path.lexists(target):
                os.symlink(os.path.join(d, name), target)
    return bin_dir


def path_with_failing(scratch, program, status):
    """PATH with a `program` first on it that ends at once with `status`."""
    bin_dir = os.path.join(scratch, "failing_" + program)
    shutil.rmtree(bin_dir, ignore_errors=True)
    os.makedirs(bin_dir)
    stand_in = os.path.join(bin_dir, program)
    with open(stand_in, "w") as f:
        f.write("#!/bin/sh\nexit %d\n" % status)
    os.chmod(stand_in, 0o755)
    return bin_dir + os.pathsep + os.environ.get("PATH", "")


def failing_children(source, scratch):
    # (QV_5 itself refuses a terminal without cursor addressing, so an editor
    # that cannot work on its terminal is one that fails with a status.)
    cases = (("ne_missing", "E", {"PATH": path_without(scratch, "ne")}, "",
              ["Bad command or file name", "Редактор ne не найден", "пакет Debian ne"]),
             ("ne_fails", "E", {"PATH": path_with_failing(scratch, "ne", 3)}, "",
              ["Редактор ne завершился с кодом 3"]),
             ("look_missing", "H", {}, "", ["Bad command or file name"]))
    for name, key, env_more, prefix, said in cases:
        home = qvtmux.private_home(source, os.path.join(scratch, name))
        if name == "look_missing":
            os.remove(os.path.join(home, "prog", "look"))
        work = os.path.join(home, "work")
        term = qvtmux.Terminal("qvchild", dict(os.environ, **env_more))
        try:
            term.start_qv5(home, prefix)
            source_before = read(os.path.join(work, "signal.inc"))
            term.keys(key)
            screen = term.wait_until(lambda s: all(w in "".join(s.split()) for w in ["".join(x.split()) for x in said + [KEY_WAIT]]),
                                     "the child's failure on the text screen: %r" % said, 20)
            rows = screen.split("\n")
            if not any(KEY_WAIT in r for r in rows[-6:]):
                qvtmux.fail(name + ": the report is not on the bottom rows", screen)
            time.sleep(0.3)
            if KEY_WAIT not in term.text():
                qvtmux.fail(name + ": the report went away without a key", term.text())
            term.keys("Space")
            term.wait_for(MAIN, absent=[KEY_WAIT])
            if read(os.path.join(work, "signal.inc")) != source_before:
                qvtmux.fail(name + ": the model source changed")
            term.quit_qv5()
        finally:
            term.close()


def main():
    if len(sys.argv) != 3:
        qvtmux.fail("usage: paths_e2e.py INSTALLATION_DIR SCRATCH_DIR")
    source, scratch = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    qvtmux.need_tools("tmux")
    qvtmux.need_files(source, ["config.tps", "prog/QV_5", "prog/command", "prog/look", "tp/tpc",
                               "models/signal.pas", "models/demo.exe", "models/demo.dat"])
    os.makedirs(scratch, exist_ok=True)
    roads_in_a_deep_installation(source, scratch)
    long_catalogue_name(source, scratch)
    planted_links(source, scratch)
    stop_signals(source, scratch)
    failing_children(source, scratch)
    print("PASS")


if __name__ == "__main__":
    main()
