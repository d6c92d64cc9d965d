#!/usr/bin/env python3
"""The Debian package as lintian and a desktop see it, without installing it:
build it with cpack into a scratch directory, check that it holds the menu
entry (Education;Science, a terminal window of 80 x 25 running qv5), its icon
and a manual page for every page of install/man, then run lintian on it.
lintian --pedantic --info may report no error, and no other tag that the README
does not explain (the README's lintian list names each tag that remains, with
why).

Usage: package_lint.py BUILD_DIR README. Exits 77 (skipped) without cpack,
dpkg-deb or lintian."""

import os
import re
import shutil
import struct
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
    starts qv5, which opens the terminal."""
    listing = run("dpkg-deb", "-c", deb).stdout
    names = {line.split()[-1].lstrip("./") for line in listing.splitlines() if line.strip()}
    wanted = [ENTRY, "usr/share/icons/hicolor/scalable/apps/qv5.svg", "usr/share/doc/qv5/copyright",
              # The FHS: what is the same on every architecture under /usr/share.
              "usr/share/qv5/help.ctx", "usr/share/qv5/color.qv", "usr/share/qv5/bgi/litt.chr",
              "usr/lib/qv5/models/demo.exe", "usr/lib/qv5/models/demo.inc", "usr/lib/qv5/models/infor.mod"]
    wanted += ["usr/share/icons/hicolor/%dx%d/apps/qv5.png" % (n, n) for n in (16, 22, 24, 32, 48, 64, 128, 256)]
    for page in os.listdir(os.path.join(HERE, "man")):
        wanted.append("usr/share/man/man%s/%s.gz" % (page.rsplit(".", 1)[-1], page))
    missing = [w for w in wanted if w not in names]
    if missing:
        raise Failed("the package lacks " + ", ".join(missing))
    tree = os.path.join(out, "tree")
    run("dpkg-deb", "-x", deb, tree)
    check_placement(tree)
    depends = [d.split("(")[0].strip() for d in run("dpkg-deb", "-f", deb, "Depends").stdout.split(",")]
    twice = sorted({d for d in depends if depends.count(d) > 1})
    if twice:
        raise Failed("Depends names %s more than once: %r" % (", ".join(twice), depends))
    with open(os.path.join(tree, ENTRY), encoding="utf-8") as f:
        fields = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
    problems = []
    # One main category, or the menus show the entry once under each.
    main = {"AudioVideo", "Audio", "Video", "Development", "Education", "Game", "Graphics", "Network", "Office",
            "Science", "Settings", "System", "Utility"}
    categories = [c for c in fields.get("Categories", "").split(";") if c]
    if [c for c in categories if c in main] != ["Education"]:
        problems.append("Categories is %r, not Education alone as main category" % fields.get("Categories"))
    # qv5 opens the terminal itself, with -T and -e alone (st reads any other
    # option its own way) and in a UTF-8 locale where the user's has none.
    if fields.get("Exec") != "qv5 --desktop":
        problems.append("Exec is %r, not qv5 --desktop" % fields.get("Exec"))
    if fields.get("Terminal") != "false":
        problems.append("Terminal=true would open a second terminal around the first")
    if fields.get("Icon") != "qv5":
        problems.append("Icon is %r, not the installed qv5" % fields.get("Icon"))
    if shutil.which("desktop-file-validate"):
        said = run("desktop-file-validate", os.path.join(tree, ENTRY), check=False)
        if said.returncode != 0 or said.stdout.strip():
            problems.append("desktop-file-validate: " + said.stdout.strip())
    if problems:
        raise Failed("the menu entry: " + "; ".join(problems))


def check_placement(tree):
    """No program under /usr/share; the programs find the data there through
    the tree's links; each icon is a PNG of its size."""
    for top, _, files in os.walk(os.path.join(tree, "usr", "share")):
        for name in files:
            with open(os.path.join(top, name), "rb") as f:
                if f.read(4) == b"\x7fELF":
                    raise Failed("a program under /usr/share: " + os.path.join(top, name))
    for link in ("usr/lib/qv5/prog/help.ctx", "usr/lib/qv5/prog/color.qv", "usr/lib/qv5/bgi/litt.chr"):
        path = os.path.join(tree, link)
        if not os.path.realpath(path).startswith(os.path.join(os.path.realpath(tree), "usr/share/qv5/")):
            raise Failed("%s does not lead to /usr/share/qv5" % link)
    for n in (16, 22, 24, 32, 48, 64, 128, 256):
        with open(os.path.join(tree, "usr/share/icons/hicolor/%dx%d/apps/qv5.png" % (n, n)), "rb") as f:
            head = f.read(24)
        if head[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack(">II", head[16:24]) != (n, n):
            raise Failed("the %dx%d icon is no PNG of that size" % (n, n))


def explained_tags(readme):
    """The tags that the README's lintian list explains: `tag` at the start of
    a list item in the section that follows the line naming lintian."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    start = text.find("lintian")
    return set(re.findall(r"^- `([a-z0-9-]+)`", text[start:], re.M)) if start >= 0 else set()


def check_lintian(deb, readme):
    said = run("lintian", "--pedantic", "--info", "--tag-display-limit", "0", deb, check=False).stdout
    errors = [line for line in said.splitlines() if line.startswith("E:")]
    # Warnings, the pedantic tags and the informational ones alike.
    remarks = [line for line in said.splitlines() if line[:2] in ("W:", "P:", "I:")]
    known = explained_tags(readme)
    unexplained = [w for w in remarks if w.split()[2] not in known]
    if errors or unexplained:
        raise Failed("lintian:\n" + "\n".join(errors + unexplained))
    for w in remarks:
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
