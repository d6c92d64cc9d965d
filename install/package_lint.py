#!/usr/bin/env python3
"""The Debian package as lintian and a desktop see it, without installing it:
build it with cpack into a scratch directory, check that it holds the menu
entry (Education;Science, a terminal window of 80 x 25 running qv5), its icon
and a manual page for every page of install/man, then run lintian on it.
lintian may report no error, and no warning that the README does not explain
(the README's lintian list names each tag that remains, with why).

Usage: package_lint.py BUILD_DIR README. Exits 77 (skipped) without cpack,
dpkg-deb or lintian."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
ENTRY = "usr/share/applications/qv5.desktop"


class Failed(Exception):
    pass


def run(*args, check=True):
    return subprocess.run(list(args), check=check, capture_output=True, text=True)


def build_package(build, out):
    made = run("cpack", "-G", "DEB", "-B", out, "--config", os.path.join(build, "CPackConfig.cmake"), check=False)
    debs = [n for n in os.listdir(out) if n.endswith(".deb")]
    if made.returncode != 0 or len(debs) != 1:
        raise Failed("cpack made no package:\n" + made.stdout + made.stderr)
    return os.path.join(out, debs[0])


def check_contents(deb, out):
    """Every file the desktop and man need is in the package, and the entry
    starts qv5 in a terminal of the workbench's size."""
    listing = run("dpkg-deb", "-c", deb).stdout
    names = {line.split()[-1].lstrip("./") for line in listing.splitlines() if line.strip()}
    wanted = [ENTRY, "usr/share/icons/hicolor/scalable/apps/qv5.svg", "usr/share/doc/qv5/copyright"]
    for page in os.listdir(os.path.join(HERE, "man")):
        wanted.append("usr/share/man/man%s/%s.gz" % (page.rsplit(".", 1)[-1], page))
    missing = [w for w in wanted if w not in names]
    if missing:
        raise Failed("the package lacks " + ", ".join(missing))
    tree = os.path.join(out, "tree")
    run("dpkg-deb", "-x", deb, tree)
    with open(os.path.join(tree, ENTRY), encoding="utf-8") as f:
        fields = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
    exec_words = fields.get("Exec", "").split()
    problems = []
    if fields.get("Categories", "").split(";")[:2] != ["Education", "Science"]:
        problems.append("Categories is %r" % fields.get("Categories"))
    if exec_words[:1] != ["x-terminal-emulator"] or "-e" not in exec_words:
        problems.append("Exec does not open x-terminal-emulator with -e: %r" % fields.get("Exec"))
    elif exec_words[exec_words.index("-e") + 1:][:1] != ["qv5"]:
        problems.append("Exec's terminal does not run qv5: %r" % fields.get("Exec"))
    if "-geometry" not in exec_words or exec_words[exec_words.index("-geometry") + 1:][:1] != ["80x25"]:
        problems.append("Exec does not ask for 80x25: %r" % fields.get("Exec"))
    if fields.get("Terminal") != "false":
        problems.append("Terminal=true would open a second terminal around the first")
    if fields.get("Icon") != "qv5":
        problems.append("Icon is %r, not the installed qv5" % fields.get("Icon"))
    if problems:
        raise Failed("the menu entry: " + "; ".join(problems))


def explained_tags(readme):
    """The tags that the README's lintian list explains: `tag` at the start of
    a list item in the section that follows the line naming lintian."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    start = text.find("lintian")
    return set(re.findall(r"^- `([a-z0-9-]+)`", text[start:], re.M)) if start >= 0 else set()


def check_lintian(deb, readme):
    said = run("lintian", "--tag-display-limit", "0", deb, check=False).stdout
    errors = [line for line in said.splitlines() if line.startswith("E:")]
    warnings = [line for line in said.splitlines() if line.startswith("W:")]
    known = explained_tags(readme)
    unexplained = [w for w in warnings if w.split()[2] not in known]
    if errors or unexplained:
        raise Failed("lintian:\n" + "\n".join(errors + unexplained))
    for w in warnings:
        print("note (explained in the README): " + w)


def main():
    if len(sys.argv) != 3:
        print("usage: package_lint.py BUILD_DIR README")
        return 1
    for tool in ("cpack", "dpkg-deb", "lintian"):
        if shutil.which(tool) is None:
            print("SKIP: %s is not available" % tool)
            return SKIP
    out = tempfile.mkdtemp(prefix="qv5lint")
    try:
        deb = build_package(os.path.abspath(sys.argv[1]), out)
        check_contents(deb, out)
        check_lintian(deb, sys.argv[2])
        print("PASS")
        return 0
    except (Failed, subprocess.CalledProcessError) as e:
        print("FAIL: %s" % e)
        if isinstance(e, subprocess.CalledProcessError):
            print(e.stdout, e.stderr)
        return 1
    finally:
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
