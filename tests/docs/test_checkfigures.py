#!/usr/bin/env python3
"""The validation figures' checker on a small made-up page and output: it passes figures that
agree to the digits shown, and fails, naming the page, the row and both figures, on a figure
that disagrees, a place that names no one line or too few figures, a mark that does not fit
its table, and an output that is not the full form's.

Usage: test_checkfigures.py
"""
import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "checkfigures.py")

OUTPUT = """Validation of the gas against kinetic theory (full form)

1. Ideal limit: R = 0.01, dt = 0.01, 50 blocks of 2000 steps, seed 20240502
  experiment pressure (measured)               0.065643 +- 0.000023
  measured - theory = 5.65e-07 +- 2.32e-05 (-0.7 standard errors); collisions: 332

4. Hard-sphere pressure (Carnahan-Starling, sigma = 2R = 0.78)
  at dt = 0.01: bulk n = 0.22953, kT = 0.34224, n kT Z = 0.09932
  measured: middle of the walls 0.09504, P1 0.08604
  limit dt -> 0: 1.2659 +- 0.0028
  the program's dt = 0.01 is -4.58% +- 0.08% from the limit
  experiment pressure 0.1
"""

HEAD = ["| Check | Measured | Result |", "|---|---|---|"]
ROW = ("| 1. Ideal limit, R = 0.01 (50 blocks of 2000 steps) | P1 = 0.065643 ± 0.000023 |"
       " agrees (−0.7 SE) |")
MARK = ("1. Ideal : - ; 1: R = #1 ; 1: R = #3 ; 1: R = #4 ; 1: experiment pressure #1 ;"
        " 1: experiment pressure #2 ; 1: theory = #3")
ROW4 = "| 4. At dt = 0.01 | Z = 1.266, 4.58 % low | 4.3 % below n kT Z = 0.0993 |"
MARK4 = ("4. At : - ; - ; 4: limit dt -> 0: #2 ; 4: program's dt = #2 => -x ;"
         " 4: middle of the walls #1 & 4: n kT Z = #1 => 100 * (1 - x / y) ; 4: n kT Z = #1")
OPEN = "<!-- figures of gas_validation --full"


def page(*lines):
    return "\n".join(lines) + "\n"


def table(rows, marks):
    return page("Text.", "", *HEAD, *rows, "", OPEN, *marks, "-->", "", "More text.")


AGREES = table([ROW, ROW4], [MARK, MARK4])

# (what, docs/physics.md, the output, the exit status, pieces of the message)
CASES = [
    ("figures that agree, rounded and worked out", AGREES, OUTPUT, 0,
     ["1 tables, 10 figures", "0 differences"]),
    ("one figure that disagrees", AGREES.replace("0.065643", "0.065651"), OUTPUT, 1,
     ['docs/physics.md:5: row "1. Ideal limit, R = 0.01 (50 blocks of 2000 steps)": '
      "documented 0.065651, gas_validation --full prints 0.065643"]),
    ("a printed figure that changed", AGREES, OUTPUT.replace("+- 0.000023", "+- 0.000025"), 1,
     ["documented 0.000023, gas_validation --full prints 0.000025"]),
    ("rounded the wrong way", AGREES.replace("Z = 1.266", "Z = 1.265"), OUTPUT, 1,
     ['row "4. At dt = 0.01": documented 1.265, gas_validation --full prints 1.2659']),
    ("a sign lost", AGREES.replace("(−0.7 SE)", "(0.7 SE)"), OUTPUT, 1,
     ["documented 0.7, gas_validation --full prints -0.7"]),
    ("a worked-out figure that disagrees", AGREES.replace("4.3 % below", "4.9 % below"), OUTPUT,
     1, ["documented 4.9, gas_validation --full prints 4.30"]),
    ("an expression that cannot be worked out", AGREES.replace("=> -x", "=> -q"), OUTPUT, 1,
     ['row "4. At dt = 0.01": 4.58: "-q": name \'q\' is not defined']),
    ("a place on two lines", table([ROW], [MARK.replace("1: experiment pressure #1",
                                                        "experiment pressure #1")]),
     OUTPUT, 1, ['"experiment pressure" is on 2 lines of the output, not on one']),
    ("a place on no line", table([ROW], [MARK.replace("1: R = #3", "1: R == #3")]), OUTPUT, 1,
     ['"R ==" is on 0 lines of section 1']),
    ("a place with too few figures", table([ROW], [MARK.replace("theory = #3", "theory = #9")]),
     OUTPUT, 1, ['"theory =" has 4 figures from it on, not 9']),
    ("a row with a figure more than its mark", table([ROW.replace("agrees", "agrees, 3 times")],
                                                     [MARK]), OUTPUT, 1,
     ["8 figures (1, 0.01, 50, 2000, 0.065643, 0.000023, 3, −0.7), 7 places in its mark"]),
    ("a mark for another row", table([ROW4], [MARK]), OUTPUT, 1,
     ['row "4. At dt = 0.01": its mark is for a row "1. Ideal"']),
    ("a mark with a row less than its table", table([ROW, ROW4], [MARK]), OUTPUT, 1,
     ["the mark has 1 rows, the table above it 2"]),
    ("the quick form's output", AGREES, OUTPUT.replace("full form", "quick form"), 1,
     ["not what gas_validation --full prints"]),
    ("no marked table", page("Text.", "", *HEAD, ROW), OUTPUT, 1, ["0 tables"]),
]


def check(what, text, output, status, pieces):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "docs"))
        with open(os.path.join(root, "docs", "physics.md"), "w") as f:
            f.write(text)
        printed = os.path.join(root, "validation.txt")
        with open(printed, "w") as f:
            f.write(output)
        done = subprocess.run([sys.executable, CHECKER, root, printed], capture_output=True,
                              text=True)
        said = done.stdout + done.stderr
        missing = [p for p in pieces if p not in said]
        if done.returncode != status or missing:
            print(f"FAIL {what}: exit status {done.returncode} (wanted {status}), "
                  f"wanted {missing!r} in:\n{said}")
            return 1
        print(f"ok   {what}")
        return 0


def main():
    failed = sum(check(*case) for case in CASES)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
