#!/usr/bin/env python3
"""QV_5 under faults, in an 80 x 25 tmux terminal on a private copy of the
installation tree: a model program that never ends (stopped with Ctrl+C), one
killed by a signal, a work directory that fills up or turns read-only while the
workbench runs (root only: a tmpfs of a few KB), and one that is missing at the
start. Each time the failure is said on the screen, the samples the user had
stay in signal.dat, and the workbench goes on to a clean Quit.

Then the files the programs read and the work directory they share: directory
lines of config.tps that are empty, relative or too long (refused in one line
before anything is written, by QV_5 and Mouse_qv); a second QV_5 on the same
work directory (refused with the first one's pid, until the first is killed);
directories where text files belong (a file of the demo set that cannot be
copied there is said at the start); a catalogue and a help text linked to
/dev/zero.

And what others may leave in the installation and the work directory: the
window module cut short (at 1000, 20000, 60000 and 100000 bytes) before Graph
or after its window was opened, which is the ordinary "no window" state or no
change at all, never a fault; and a lock file that is no regular file (a link,
a dangling one, a FIFO, a directory), which refuses every start in one line
and is left as it was.

Usage: faults_e2e.py INSTALLATION_DIR SCRATCH_DIR"""

import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import qvtmux  # noqa: E402

# The end of the line after a model run that ended badly, whether the model
# failed ("Модель не досчитала (код N)") or was stopped with Ctrl+C.
FAILED_RUN = "показаны прежние отсчёты"
STOPPED = "Модель остановлена клавишами Ctrl+C"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def rerun_with_ta(term, item_key="Enter"):
    """Ta, then the highlighted item: the model program runs again."""
    term.keys("T")
    term.wait_for(["1  [ms]", "20 [ms]"])
    term.keys(item_key)


def expect_failed_run(term, work, before, what):
    screen = term.wait_for([FAILED_RUN], seconds=20)
    if os.path.exists(os.path.join(work, "signal.dat")) and read(os.path.join(work, "signal.dat")) != before:
        qvtmux.fail(what + ": the samples the user had in signal.dat changed", screen)
    term.keys("Space")
    term.wait_for(["function  signal.inc", "Ta =", "Quit"], absent=[FAILED_RUN])


def model_program(home, script):
    """Makes the demo model a shell script (copied to work/signal.exe at the start)."""
    path = os.path.join(home, "models", "demo.exe")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + script + "\n")
    os.chmod(path, 0o755)


def child_faults(source, scratch):
    for name, script, stop in (("never_ends", "echo model-started; exec sleep 1000", True),
                               ("killed", "kill -KILL $$", False)):
        home = qvtmux.private_home(source, os.path.join(scratch, name))
        work = os.path.join(home, "work")
        with open(os.path.join(home, "models", "demo.dat"), "rb") as f:
            before = f.read()
        model_program(home, script)
        term = qvtmux.Terminal("qvfault", os.environ)
        try:
            term.start_qv5(home)
            rerun_with_ta(term)
            if stop:
                term.wait_for(["model-started"])
                time.sleep(0.3)
                term.keys("C-c")
                term.wait_for([STOPPED])
            expect_failed_run(term, work, before, name)
            term.quit_qv5()
        finally:
            term.close()


def mount(*args):
    subprocess.run(["mount", *args], check=True, capture_output=True)


def disk_faults(source, scratch):
    if os.geteuid() != 0:
        print("note: the full and read-only work directories need root (a tmpfs); left out")
        return
    for name in ("full", "read_only"):
        home = qvtmux.private_home(source, os.path.join(scratch, name))
        work = os.path.join(home, "work")
        # Room for the demo set copied at the start, and little more.
        mount("-t", "tmpfs", "-o", "size=400k,mode=0755", "tmpfs", work)
        term = qvtmux.Terminal("qvfault", os.environ)
        try:
            term.start_qv5(home)
            before = read(os.path.join(work, "signal.dat"))
            if name == "full":
                fd = os.open(os.path.join(work, "filler"), os.O_WRONLY | os.O_CREAT)
                try:
                    while os.write(fd, b"\0" * 512) > 0:
                        pass
                except OSError:
                    pass  # the disk is full
                os.close(fd)
            else:
                mount("-o", "remount,ro", work)
            rerun_with_ta(term, "Up")  # 20 ms, so a written file would differ
            term.keys("Enter")
            dat = os.path.join(work, "signal.dat")
            screen = term.wait_until(lambda s: FAILED_RUN in s or read(dat) != before, "the end of the run", 20)
            if FAILED_RUN in screen:
                expect_failed_run(term, work, before, name)
            else:
                # The program may reuse the space of the file it replaces; then
                # the new file is whole.
                time.sleep(0.5)
                after = read(dat)
                if name == "read_only" or len(after) != 5160 or qvtmux.read_extended(after, 0) != 20:
                    qvtmux.fail(name + ": a run said to succeed left %d bytes in signal.dat" % len(after), screen)
            term.quit_qv5()
        finally:
            term.close()
            subprocess.run(["umount", work], capture_output=True)


def missing_work(source, scratch):
    home = qvtmux.private_home(source, os.path.join(scratch, "missing"))
    shutil.rmtree(os.path.join(home, "work"))
    term = qvtmux.Terminal("qvfault", os.environ)
    try:
        term.keys("PS1='$ '; clear; cd '%s' && prog/QV_5; echo exit-code=$?" % home, "Enter")
        term.wait_for(["Для подолжения нажмите Пробел"])
        term.keys("Space")
        # Said at once, before the main screen.
        # Where the line wraps depends on the path's length; blanks may fall at the edge.
        term.wait_until(lambda s: "недоступендлязаписи" in "".join(s.split()), "the work directory's complaint")
        term.keys("Space")
        term.wait_for(["function  signal.inc", "Ta =", "Quit"])
        rerun_with_ta(term)
        term.wait_for([FAILED_RUN], seconds=20)
        term.keys("Space")
        term.wait_for(["function  signal.inc", "Quit"], absent=[FAILED_RUN])
        term.quit_qv5()
    finally:
        term.close()


def tree(home):
    """Every file below home with its bytes (links as their targets' names)."""
    files = {}
    for root, dirs, names in os.walk(home):
        for name in names + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            path = os.path.join(root, name)
            files[path] = os.readlink(path) if os.path.islink(path) else read(path)
    return files


def root_names():
    """What the start-up would have made at the filesystem root from an empty
    work directory line."""
    return set(n for n in os.listdir("/") if n.startswith("signal.") or n == "tp.dat")


_runs = [0]


def type_run(term, command):
    """Types COMMAND and an echo of its exit code marked with a number of its
    own, so that the code a previous command left on the screen (before the
    clear has run) is never taken for this one's; returns the mark."""
    _runs[0] += 1
    term.keys("%s; echo exit-code=$?@%d" % (command, _runs[0]), "Enter")
    return _runs[0]


def wait_exit(term, mark):
    """Waits until the shell says the program's exit code (not the echo of the
    typed line, which says "$?"); a program that shows its title screen instead
    has not been refused."""
    return term.wait_until(lambda s: re.search(r"exit-code=\d+@%d\b" % mark, s) or "Для подолжения нажмите Пробел" in s,
                           "the program's exit code", 20)


def run_refused(term, home, program, said):
    """Runs prog/PROGRAM in home, standard error to a file: it must end with
    exit code 1, its one line holding `said`, before it shows anything."""
    err = os.path.join(os.path.dirname(home), program + ".err")
    mark = type_run(term, "clear; cd '%s' && prog/%s 2>'%s'" % (home, program, err))
    screen = wait_exit(term, mark)
    lines = open(err, encoding="utf-8", errors="replace").read().splitlines()
    if "exit-code=1@%d" % mark not in screen or len(lines) != 1 or said not in lines[0]:
        qvtmux.fail("%s: wanted exit code 1 and one line with %r on standard error, got %r"
                    % (program, said, lines), screen)


def bad_directory_lines(source, scratch):
    cases = (("", 6, "строка 6 (рабочий каталог): пустая"),
             ("work", 6, '"work" - не абсолютный путь'),
             ("/" + "w" * 5000, 6, "5001 байт, а путь не длиннее 4095"),
             ("", 3, "строка 3 (библиотека моделей): пустая"))
    for number, (line, index, said) in enumerate(cases):
        home = qvtmux.private_home(source, os.path.join(scratch, "config%d" % number))
        path = os.path.join(home, "config.tps")
        lines = read(path).split(b"\n")
        lines[index - 1] = line.encode() + b"\r"
        with open(path, "wb") as f:
            f.write(b"\n".join(lines))
        before, at_root = tree(home), root_names()
        term = qvtmux.Terminal("qvconfig", os.environ)
        try:
            run_refused(term, home, "QV_5", said)
            if number == 0:
                run_refused(term, home, "Mouse_qv", said)
        finally:
            term.close()
        if tree(home) != before or root_names() != at_root:
            qvtmux.fail("a refused configuration (%r on line %d) still wrote files" % (line[:20], index))


class Pane(qvtmux.Terminal):
    """One pane of a Terminal split in two."""

    def __init__(self, terminal, index):
        self.socket, self.target = terminal.socket, "qv.%d" % index

    def keys(self, *keys):
        self.tmux("send-keys", "-t", self.target, *keys)

    def text(self, colours=False):
        return self.tmux("capture-pane", "-p", *(["-e"] if colours else []), "-t", self.target)

    def program_pid(self):
        """The pid of the program that the pane's shell runs."""
        shell = self.tmux("display-message", "-p", "-t", self.target, "#{pane_pid}").strip()
        with open("/proc/%s/task/%s/children" % (shell, shell)) as f:
            return int(f.read().split()[0])


def two_workbenches(source, scratch):
    home = qvtmux.private_home(source, os.path.join(scratch, "two"))
    work = os.path.join(home, "work")
    term = qvtmux.Terminal("qvtwo", os.environ, 80, 51)
    try:
        term.tmux("split-window", "-v", "-t", "qv", "bash --norc --noprofile")
        first, second = Pane(term, 0), Pane(term, 1)
        first.start_qv5(home)
        pid = first.program_pid()
        before = tree(work)
        mark = type_run(second, "PS1='$ '; clear; cd '%s' && prog/QV_5" % home)
        screen = wait_exit(second, mark)
        said = "".join(screen.split())
        if "exit-code=1@%d" % mark not in said or ("егоиспользуетпроцесс%d," % pid) not in said:
            qvtmux.fail("the second QV_5 was not refused with the first one's pid %d" % pid, screen)
        if tree(work) != before:
            qvtmux.fail("the refused second QV_5 changed the first one's work directory")
        first.wait_for(["function  signal.inc", "Quit"])
        os.kill(pid, 9)
        first.wait_for(["exit-code=137"])
        second.start_qv5(home)
        second.quit_qv5()
    finally:
        term.close()


def directories_for_files(source, scratch):
    # The model program cannot put its samples where a directory stands: that
    # run fails and says so.
    for name, run_fails in (("work/signal.inc", False), ("work/tp.dat", False), ("work/signal.dat", True)):
        home = qvtmux.private_home(source, os.path.join(scratch, "dir_" + os.path.basename(name)))
        path = os.path.join(home, name)
        if os.path.lexists(path):  # left by a test that ran in the source tree
            os.remove(path)
        os.makedirs(path)
        term = qvtmux.Terminal("qvdirs", os.environ)
        try:
            if name == "work/tp.dat":
                term.start_qv5(home)
            else:
                # A file of the demo set that cannot be copied is said first.
                term.keys("PS1='$ '; clear; cd '%s' && prog/QV_5; echo exit-code=$?" % home, "Enter")
                term.wait_for(["Для подолжения нажмите Пробел"])
                term.keys("Space")
                term.wait_until(lambda s: "Модель-примернескопирована" in "".join(s.split()), "the demo's complaint")
                term.keys("Space")
                term.wait_for(["function  signal.inc", "Ta =", "Quit"])
            rerun_with_ta(term, "Up")  # 20 ms
            term.keys("Enter")
            if run_fails:
                term.wait_for([FAILED_RUN], seconds=20)
                term.keys("Space")
            term.wait_for(["function  signal.inc", "Ta = 20.00", "Quit"], absent=[FAILED_RUN])
            term.quit_qv5()
        finally:
            term.close()
    home = qvtmux.private_home(source, os.path.join(scratch, "dir_config"))
    os.remove(os.path.join(home, "config.tps"))
    os.makedirs(os.path.join(home, "config.tps"))
    term = qvtmux.Terminal("qvdirs", os.environ)
    try:
        mark = type_run(term, "clear; cd '%s' && prog/QV_5" % home)
        screen = wait_exit(term, mark)
        if "exit-code=1@%d" % mark not in screen:
            qvtmux.fail("QV_5 on a config.tps that is a directory", screen)
        mark = type_run(term, "clear; prog/Mouse_qv")
        term.wait_for(["config.tps"])
        term.keys("Space")
        screen = wait_exit(term, mark)
        if "exit-code=1@%d" % mark not in screen:
            qvtmux.fail("Mouse_qv on a config.tps that is a directory", screen)
    finally:
        term.close()


def endless_files(source, scratch):
    home = qvtmux.private_home(source, os.path.join(scratch, "endless"))
    for name in ("models/infor.mod", "prog/help.ctx"):
        os.remove(os.path.join(home, name))
        os.symlink("/dev/zero", os.path.join(home, name))
    term = qvtmux.Terminal("qvendless", os.environ)
    try:
        term.start_qv5(home)
        term.keys("L")
        term.wait_for(["Page Up", "Mouse", "Page Down"])
        term.keys("Escape")
        term.wait_for(["function  signal.inc", "Quit"], absent=["Page Up"])
        term.keys("H")
        term.wait_for(["Файл справки не открывается"])
        term.keys("Space")
        term.wait_for(["function  signal.inc", "Quit"])
        term.quit_qv5()
    finally:
        term.close()


MODULE_MISSING = "графическое окно недоступно: нет модуля qv_window.so"


def cut_window_module(source, scratch):
    home = qvtmux.private_home(source, os.path.join(scratch, "cut_module"))
    module = os.path.join(home, "prog", "qv_window.so")
    whole = read(module)
    display = qvtmux.Display()
    term = qvtmux.Terminal("qvcut", dict(os.environ, DISPLAY=display.name))
    try:
        for cut in (1000, 20000, 60000, 100000):
            with open(module, "wb") as f:
                f.write(whole[:cut])
            term.start_qv5(home)
            term.keys("G")
            qvtmux.says_and_comes_back(term, home, MODULE_MISSING, "a module cut at %d bytes" % cut)
            term.quit_qv5()
        # Cut while its window is up, and again after: the loaded module goes on.
        with open(module, "wb") as f:
            f.write(whole)
        term.start_qv5(home)
        for round_ in range(2):
            term.keys("G")
            wid = display.window()
            if wid is None:
                qvtmux.fail("Graph opened no window (round %d)" % round_, term.text())
            display.picture(wid, os.path.join(home, "work"))
            with open(module, "r+b") as f:
                f.truncate(1000 if round_ == 0 else 0)
            display.keys(wid, "n")
            if not display.gone():
                qvtmux.fail("the graph window stayed after its module was cut", term.text())
            term.wait_for(["function  signal.inc", "Ta =", "Quit"])
        term.quit_qv5()
    finally:
        term.close()
        display.close()


def work_listing(work):
    """The names in the work directory with their kinds and sizes, read
    without opening anything (a FIFO would block a read)."""
    out = []
    for name in sorted(os.listdir(work)):
        st = os.lstat(os.path.join(work, name))
        out.append((name, st.st_mode, st.st_size if not os.path.isdir(os.path.join(work, name)) else 0))
    return out


def planted_locks(source, scratch):
    home = qvtmux.private_home(source, os.path.join(scratch, "locks"))
    work = os.path.join(home, "work")
    lock = os.path.join(work, ".qv5.lock")
    term = qvtmux.Terminal("qvlocks", os.environ)
    term.start_qv5(home)
    term.quit_qv5()  # the work directory as a start leaves it
    plants = (("символическая ссылка", lambda: os.symlink(os.path.join(home, "nothing"), lock)),
              ("символическая ссылка", lambda: os.symlink(os.path.join(work, "signal.dat"), lock)),
              ("канал FIFO", lambda: os.mkfifo(lock)),
              ("каталог", lambda: os.mkdir(lock)))
    try:
        for kind, plant in plants:
            if os.path.isdir(lock) and not os.path.islink(lock):
                os.rmdir(lock)
            elif os.path.lexists(lock):
                os.remove(lock)
            plant()
            before = work_listing(work)
            said = "файл блокировки %s — %s, а не обычный файл" % (lock, kind)
            for _ in range(2):
                run_refused(term, home, "QV_5", said)
            if work_listing(work) != before or os.path.lexists(os.path.join(home, "nothing")):
                qvtmux.fail("a start refused for a %s at the lock's name changed the work directory" % kind)
    finally:
        term.close()


def main():
    if len(sys.argv) != 3:
        qvtmux.fail("usage: faults_e2e.py INSTALLATION_DIR SCRATCH_DIR")
    source, scratch = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    qvtmux.need_tools("tmux", "Xvfb", "xdotool")
    qvtmux.need_files(source, ["config.tps", "prog/QV_5", "prog/command", "models/demo.exe", "models/demo.dat"])
    os.makedirs(scratch, exist_ok=True)
    child_faults(source, scratch)
    disk_faults(source, scratch)
    missing_work(source, scratch)
    bad_directory_lines(source, scratch)
    two_workbenches(source, scratch)
    directories_for_files(source, scratch)
    endless_files(source, scratch)
    cut_window_module(source, scratch)
    planted_locks(source, scratch)
    print("PASS")


if __name__ == "__main__":
    main()
