#!/usr/bin/env python3
"""The letters of the graph window and the drawing editor read back by an OCR
engine: render_texts draws each text at its size in both modes, tesseract (its
Russian and English data) reads each picture, and every text must read as
written in at least half of its enlargements. Blanks do not count, and a
Latin letter stands for the Cyrillic one of the same shape (С and C are one
picture); nothing else is forgiven, save the texts listed as still misread.

Usage: read_texts.py RENDER_TEXTS LITT_CHR OUT_DIR. Exits 77 (skipped) when
tesseract or its rus or eng data is missing; the pictures stay in OUT_DIR."""

import concurrent.futures
import glob
import os
import shutil
import subprocess
import sys

# Characters that one picture stands for, each class named by its first:
# letters of the same shape in both alphabets, the capital and the small form
# of a letter whose small form is its capital made smaller (a reader tells
# them by their size alone, the OCR engine often not), and the dashes, since
# code page 866 has only the one "-".
SAME_PICTURE = [
    "кКK", "вВB", "мМM", "нНH", "тТT", "сСCc", "оОOo", "хХXx", "аa", "АA", "еe", "ЕE", "рp", "РP", "уy",
    "гГ", "жЖ", "зЗ", "иИ", "йЙ", "лЛ", "пП", "цЦ", "чЧ", "шШ", "щЩ", "ъЪ", "ыЫ", "ьЬ", "эЭ", "юЮ", "яЯ",
    "sS", "vV", "wW", "zZ", "-—–−",
]
CANONICAL = {ch: cls[0] for cls in SAME_PICTURE for ch in cls}

# Texts that tesseract still misreads at these few pixels a line, by sample
# name, with what it makes of them; a text not listed here that misreads
# fails the test, and so does a listed one that now reads right, so that the
# list only shrinks. Each is a limit of the engine, not of these letters: the
# same text set in DejaVu Sans, a hinted face made for screens, at the same
# height and enlarged the same ways is misread too (some of it even at twice
# that height), and the letters concerned (N, V, Y, S, в, *, the brackets, the
# slash, the small m) were redrawn several ways here without a reading that
# holds in half of the enlargements and keeps the other texts reading.
STILL_MISREAD = {
    # A Latin N, V or Y among Russian words or alone is taken for the Russian
    # letter nearest in shape (М, У) or for a backslash; DejaVu Sans gives
    # "НЕТ - М", "ДА-У" and "[М]" even at 24 pixels.
    'graph2-350': 'read as ДА -\ ; HET - М / ДА -Y ; HET - М',
    'graph2-480': 'read as ДА -У ;НЕТ - М / ДА -\ ; HET - М',
    'graph22-350': 'read as A= 1.0Е+0000[\] / A= 1.0E+0000[V]',
    'graph20-480': 'read as U=-2.5E+0000[¥] / U=-2.5E+0000[V]',
    'graph22-480': 'read as A= 1.0E+0000[¥] / A= 1.0Е+0006 [У]',
    'graph23-480': 'read as A= 6.4E-0002[¥] / A= 6.4Е-0002[\] / A= 6.4E-0002[V]',
    # QV: Q and V side by side are read as one letter (W, М) or Q as 0 or 9;
    # DejaVu Sans gives "9-5" and, at 24 pixels, "ОМ -5".
    'graph15-350': 'read as w-5 / СМ - 5 / м -5 / 0-5',
    'graph15-480': 'read as W-5 / м-5 / QV- 5',
    # Fв: the Latin F and the Russian в read as Р or Е and e; DejaVu Sans
    # gives "Fe" and "Ев" at every height tried.
    'graph5-350': 'read as анализатора спектра /Рв/',
    'graph5-480': 'read as анализатара спектра /Fa/ / анализатора спектра /Fe/',
    'graph12-480': 'read as изменить Fe / изменить Га',
    # mS after a number is read as the Russian т with a 5 or $; DejaVu Sans
    # gives "[т$]" and "[т5]" at the height of 350 rows.
    'graph18-350': 'read as t= 1.5Е-0003[т5] / t= 1.5Е-0003(т$]',
    'graph19-350': 'read as t= 2.0Е+0001[т5] / t= 2.0E+0001[mS]',
    'graph18-480': 'read as t= 1.5Е-0003[т$] / t= 1.5E-0003[mS]',
    # the z of кHz is read as ? in some enlargements of 480 rows; DejaVu Sans
    # gives "кН2" at that height.
    'graph6-480': 'read as 5 [ кН? ] / 5 [ kHz ]',
    'graph11-480': 'read as 250 [ кН? ] / 250 [ KHz ]',
    # a row of asterisks is read as letters; DejaVu Sans gives "жжжж".
    'graph26-350': 'read as ЕЕКЕКЕККК / еее',
    'graph26-480': 'read as ЕВЕ / FEEEEEEEEEE',
    # labels far apart, each a lone digit or two, lose the 0 to о, 9 or 5;
    # DejaVu Sans gives "о24" at the height of 350 rows.
    'time27-350': 'read as 9.2 9.4 9.6 0.8 [ms ] / 0.2 0.4 0.6 0.6 [ms ]',
    'freq32-350': 'read as 5 2 4 / 0 2 +',
    # the 8 x 8 font: the Latin m before a Russian с is read as м; DejaVu
    # Sans gives "[тс]" at that height.
    'editor1-350': 'read as t Гмс1 / t [мс] / t (мс?',
    'editor1-480': 'read as t Гмс1 / t [мс] / t (мс?',
}


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(77)


def need_tesseract():
    if shutil.which("tesseract") is None:
        skip("tesseract is not installed (Debian: tesseract-ocr)")
    listed = subprocess.run(["tesseract", "--list-langs"], capture_output=True, text=True)
    langs = set(listed.stdout.split())
    for lang, package in (("rus", "tesseract-ocr-rus"), ("eng", "tesseract-ocr-eng")):
        if lang not in langs:
            skip("tesseract has no %s data (Debian: %s)" % (lang, package))


def normal(text):
    return "".join(CANONICAL.get(ch, ch) for ch in text if not ch.isspace())


def read(path):
    """What tesseract reads in the picture, as one line of text."""
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    done = subprocess.run(["tesseract", path, "stdout", "-l", "rus+eng", "--psm", "7"],
                          capture_output=True, text=True, env=env)
    if done.returncode != 0:
        sys.exit("tesseract failed on %s: %s" % (path, done.stderr.strip()))
    return done.stdout.strip()


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: read_texts.py RENDER_TEXTS LITT_CHR OUT_DIR")
    render, font, out = sys.argv[1:]
    need_tesseract()
    os.makedirs(out, exist_ok=True)
    for old in glob.glob(os.path.join(out, "*.png")):
        os.remove(old)
    subprocess.run([render, font, out], check=True)
    with open(os.path.join(out, "texts.tsv"), encoding="utf-8") as f:
        cases = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    jobs = [(name, expected, picture) for name, expected, *pictures in cases for picture in pictures]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        seen = list(pool.map(lambda j: read(os.path.join(out, j[2])), jobs))
    readings = {}
    for (name, expected, picture), got in zip(jobs, seen):
        readings.setdefault((name, expected), []).append((picture, got))
    wrong, mended = [], []
    for (name, expected), got in readings.items():
        right = sum(normal(text) == normal(expected) for _, text in got)
        # Each enlargement is its own chance for the engine to err; a letter
        # that reads as another fails in most of them, so half must read right.
        reads = 2 * right >= len(got)
        listed = name in STILL_MISREAD
        if not reads and not listed:
            wrong.append(name)
            print("%s: drawn %r, read %s" % (name, expected, ", ".join("%r" % t for _, t in got)))
        elif reads and listed:
            mended.append(name)
            print("%s: now reads as drawn; take it off STILL_MISREAD" % name)
    for name in sorted(STILL_MISREAD):
        print("still misread: %s (%s)" % (name, STILL_MISREAD[name]))
    print("pictures in " + out)
    sys.exit(1 if wrong or mended else 0)


if __name__ == "__main__":
    main()
