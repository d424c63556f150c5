#!/usr/bin/env python3
"""Checks the figures of the docs' validation tables against what the validation prints.

A table is checked when an HTML comment that starts "<!-- figures of gas_validation" follows it
(blank lines between them at most). Each further line of the comment stands for one row of the
table, in order: the row's first words, then, after " : ", one place per figure of the row in
the order the row writes them, separated by " ; ". A figure is a number of the row's text that
no letter, digit or point comes right before ("P1" holds none; "0.065643", "−0.7", "5.3e-15"
and "100 000" are one each). A place is

  [S: ]text #k

the k-th figure from `text` on (the figures of `text` itself counted) of the one line of the
output that holds `text`, blanks taken as one space; with "S: ", of the lines of section S
alone (from the line "S. ..." to the next section). Places joined by " & " and followed by
" => expression" give a figure worked out from theirs, x, y and z in the expression (Python):
a percentage, the other sign. "-" is a figure of the row's own prose. A documented figure
must be the printed one to the digits it shows: at most half a unit of its last digit apart.

OUTPUT is what gas_validation --full printed. Exit status 0: all agree; 1: each difference,
printed.

Usage: checkfigures.py ROOT OUTPUT
"""
import glob
import math
import os
import re
import sys
from decimal import Decimal

MARK = "<!-- figures of gas_validation"
# A documented figure: not right after a letter, digit or point; a minus sign of either kind,
# thousands kept apart by spaces, decimals, an exponent. A printed one has no thousands.
FIGURE = re.compile(r"(?<![\w.])[−+-]?(?:\d{1,3}(?: \d{3})+(?![\d.])"
                    r"|\d+(?:\.\d+)?(?:e[−+-]?\d+)?)")
PRINTED = re.compile(r"(?<![\w.])[+-]?\d+(?:\.\d+)?(?:e[+-]?\d+)?")
PLACE = re.compile(r"^(?:(\d+): )?(.+?) #(\d+)$")
SECTION = re.compile(r"^(\d+)\. ")


def decimal(text):
    return Decimal(text.replace("−", "-").replace(" ", ""))


def squeeze(text):
    """Runs of blanks as one space, so that a place does not depend on the columns' widths."""
    return re.sub(r"\s+", " ", text.strip())


def sections(output):
    """The output's lines by section number (0 for those before the first)."""
    found, current = {}, 0
    for line in output:
        m = SECTION.match(line)
        if m:
            current = int(m.group(1))
        found.setdefault(current, []).append(line)
    return found


def printed(place, output, bysection):
    """The printed figure one place names, as printed; or raises ValueError."""
    m = PLACE.match(place)
    if not m:
        raise ValueError(f'"{place}": not "[S: ]text #k"')
    section, text, k = m.group(1), squeeze(m.group(2)), int(m.group(3))
    lines = bysection.get(int(section), []) if section else output
    holding = [squeeze(line) for line in lines if text in squeeze(line)]
    where = f"section {section}" if section else "the output"
    if len(holding) != 1:
        raise ValueError(f'"{text}" is on {len(holding)} lines of {where}, not on one')
    line = holding[0]
    found = PRINTED.findall(line[line.index(text):])
    if not 1 <= k <= len(found):
        raise ValueError(f'"{text}" has {len(found)} figures from it on, not {k}: {line}')
    return found[k - 1]


def locate(place, output, bysection):
    """The figure a place names: one printed figure, or one worked out from a few."""
    places, _, expression = place.partition(" => ")
    figures = [printed(p.strip(), output, bysection) for p in places.split(" & ")]
    if not expression:
        if len(figures) != 1:
            raise ValueError(f'"{place}": several figures and no expression of x, y, z')
        return figures[0]
    # a figure the row works out from printed ones: a percentage, the other sign, a ratio
    names = dict(zip("xyz", (float(f) for f in figures)))
    try:
        value = eval(expression, {"__builtins__": {}, "math": math}, names)  # the docs' own text
        return repr(float(value))
    except Exception as e:  # a mark's mistake, reported as one
        raise ValueError(f'"{expression}": {e}') from e


def agrees(documented, printed):
    """The printed figure, rounded to the documented one's last digit, is the documented one."""
    d, p = decimal(documented), decimal(printed)
    half = Decimal(5).scaleb(d.as_tuple().exponent - 1)
    return abs(p - d) <= half


def tables(lines):
    """(line number of the mark, the table's rows with their line numbers, the mark's lines)."""
    found = []
    for i, line in enumerate(lines):
        if not line.startswith(MARK):
            continue
        end = i
        while end < len(lines) and "-->" not in lines[end]:
            end += 1
        body = [l for l in lines[i + 1:end + 1] if l.strip() and l.strip() != "-->"]
        body = [l.replace("-->", "").rstrip() for l in body]
        last = i - 1
        while last >= 0 and not lines[last].strip():
            last -= 1
        first = last
        while first >= 0 and lines[first].startswith("|"):
            first -= 1
        rows = [(n + 1, lines[n]) for n in range(first + 1, last + 1)]
        # the heading and the line under it are no rows of figures
        found.append((i + 1, rows[2:], body))
    return found


def cells(row):
    return [c.strip() for c in re.split(r"(?<!\\)\|", row.strip().strip("|"))]


def checktable(page, number, rows, marks, output, bysection, faults):
    count = 0
    if not rows:
        faults.append(f"{page}:{number}: no table right above the figures' mark")
        return 0
    if len(marks) != len(rows):
        faults.append(f"{page}:{number}: the mark has {len(marks)} rows, the table above it "
                      f"{len(rows)}")
        return 0
    for (line, row), mark in zip(rows, marks):
        label, _, places = mark.partition(" : ")
        first = cells(row)[0]
        text = " | ".join(cells(row))
        name = f'{page}:{line}: row "{first}"'
        if not first.startswith(label.strip()):
            faults.append(f'{name}: its mark is for a row "{label.strip()}"')
            continue
        documented = [m.group(0) for m in FIGURE.finditer(text)]
        places = [p.strip() for p in places.split(" ; ")] if places.strip() else []
        if len(places) != len(documented):
            faults.append(f"{name}: {len(documented)} figures ({', '.join(documented)}), "
                          f"{len(places)} places in its mark")
            continue
        for figure, place in zip(documented, places):
            if place == "-":
                continue
            count += 1
            try:
                printed = locate(place, output, bysection)
            except ValueError as e:
                faults.append(f"{name}: {figure}: {e}")
                continue
            if not agrees(figure, printed):
                faults.append(f"{name}: documented {figure}, gas_validation --full prints "
                              f"{printed} ({place})")
    return count


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root, outputfile = sys.argv[1], sys.argv[2]
    output = open(outputfile, encoding="utf-8").read().split("\n")
    faults = []
    if not output or "(full form)" not in output[0]:
        faults.append(f"{outputfile}: not what gas_validation --full prints (no \"full form\" "
                      "in its first line)")
    bysection = sections(output)
    names = ["README.md"] + sorted(os.path.relpath(p, root)
                                   for p in glob.glob(os.path.join(root, "docs", "*.md")))
    checked, marked = 0, 0
    for page in names:
        path = os.path.join(root, page)
        if not os.path.exists(path):
            continue
        lines = open(path, encoding="utf-8").read().split("\n")
        for number, rows, marks in tables(lines):
            marked += 1
            checked += checktable(page, number, rows, marks, output, bysection, faults)
    for fault in faults:
        print(fault)
    print(f"checkfigures: {marked} tables, {checked} figures against {outputfile}; "
          f"{len(faults)} differences")
    return 1 if faults or not marked else 0


if __name__ == "__main__":
    sys.exit(main())
