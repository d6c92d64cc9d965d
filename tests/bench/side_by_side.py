"""What the whole-program benchmarks share: the order of the rounds, which
turns round by round so that no program always comes first (after the
anchor's cache or before it), and the table of figures with their spread.

A figure is the median over the rounds; its spread the quartiles and the
extremes. A ratio is taken round by round, each program against the anchor
measured in the same round, and is shown the same way: the median of the
per-round ratios, their quartiles and extremes."""

import itertools
import os
import statistics


def orders(names, rounds):
    """The order of each round: every permutation of names in turn."""
    every = list(itertools.permutations(names))
    return [every[i % len(every)] for i in range(rounds)]


def in_locale(env, name):
    """The environment with every locale variable set to one locale."""
    out = {k: v for k, v in env.items() if not k.startswith("LC_") and k not in ("LANG", "LANGUAGE")}
    out.update(LANG=name, LC_ALL=name)
    return out


def quartiles(values):
    """(first quartile, median, third quartile) of at least one value."""
    if len(values) < 2:
        return values[0], values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[1], q[2]


def load():
    """The load averages over 1, 5 and 15 minutes, as a text."""
    return "%.2f %.2f %.2f" % os.getloadavg()


def table(runs, anchor, unit="ms", digits=2):
    """The lines of a table: for each program (runs: name -> times of the
    rounds) the median time with its quartiles and extremes, and the median
    per-round ratio to the anchor with its quartiles and extremes."""
    f = "%%.%df" % digits
    lines = ["%-22s %9s %19s %19s %8s %13s %13s" % ("", "median", "quartiles", "min-max", "/ anchor",
                                                    "quartiles", "min-max")]
    for name, times in runs.items():
        ratios = [t / a for t, a in zip(times, runs[anchor])]
        q1, med, q3 = quartiles(times)
        r1, rmed, r3 = quartiles(ratios)
        span = lambda a, b, form: (form + "-" + form) % (a, b)
        lines.append("%-22s %9s %19s %19s %8.2f %13s %13s" % (
            name, (f + " %s") % (med, unit), span(q1, q3, f), span(min(times), max(times), f), rmed,
            span(r1, r3, "%.2f"), span(min(ratios), max(ratios), "%.2f")))
    return lines
