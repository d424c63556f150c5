#!/usr/bin/env python3
"""The docs checker on small made-up repositories: it passes what agrees and fails, naming the
place, on a changed output, a broken link, a missing heading or file, and a failing command.

Usage: test_checkdocs.py GAS
"""
import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "checkdocs.py")

RUN = "$ gas --seed 1 --blocks 1 --steps 10"
REPORT = ["P1 0.100621 - P2 0.0664137 = 0.0342074",
          "experiment P=0.100621 - formula P=0.0664137 = 0.0342074",
          "srednee stolknovenie 54.2"]


def page(*lines):
    return "\n".join(lines) + "\n"


def block(*lines):
    return "```\n" + "\n".join(lines) + "\n```\n"


# (what, README.md, docs/other.md, the exit status, a piece of the message)
CASES = [
    ("a transcript that agrees", block(RUN, *REPORT), None, 0, "0 differences"),
    ("one digit changed", block(RUN, *REPORT[:2], "srednee stolknovenie 54.3"), None, 1,
     "README.md:2: $ gas --seed 1"),
    ("a line missing", block(RUN, *REPORT[:2]), None, 1, "+srednee stolknovenie 54.2"),
    ("a figure marked as a pattern", block(RUN, *REPORT[:2], r"srednee stolknovenie \d+\.\d (re)"),
     None, 0, "0 differences"),
    ("a figure marked as a shell pattern", block(RUN, "P1 0.100621 * (glob)", *REPORT[1:]), None,
     0, "0 differences"),
    ("a pattern that does not match", block(RUN, *REPORT[:2], r"srednee stolknovenie 6\d\.\d (re)"),
     None, 1, "README.md:2"),
    ("the second command of a block", block("$ echo one > f", "$ cat f", "two"), None, 1,
     "README.md:3: $ cat f"),
    ("a refused command", block("$ gas --particles 0"), None, 1, "(exit status 2)"),
    ("a link and an anchor that resolve", page("[a](docs/other.md#a-heading)",
     "![p](docs/other.md)"), page("# A heading"), 0, "0 differences"),
    ("a link to no file", page("see [there](docs/gone.md)"), None, 1,
     "README.md:1: docs/gone.md: no such file"),
    ("an image path to no file", page("![p](docs/gone.png)"), None, 1, "docs/gone.png"),
    ("an anchor with no heading", page("[a](docs/other.md#elsewhere)"), page("# A heading"), 1,
     "no heading #elsewhere"),
    ("an anchor of the page itself", page("# Top", "[up](#top) [down](#bottom)"), None, 1,
     "#bottom: no heading"),
    ("a link from a docs page", page("x"), page("[back](../README.md)"), 0, "0 differences"),
    ("a repository path in code that is gone", page("see `src/gone.cpp`"), None, 1,
     "`src/gone.cpp`: no such file"),
    ("a link inside code is not a link", page("`[a](gone.md)`"), None, 0, "0 differences"),
]


def main():
    gas = os.path.abspath(sys.argv[1])
    failed = 0
    for what, readme, other, status, message in CASES:
        with tempfile.TemporaryDirectory() as root:
            open(os.path.join(root, "README.md"), "w").write(readme)
            if other is not None:
                os.mkdir(os.path.join(root, "docs"))
                open(os.path.join(root, "docs", "other.md"), "w").write(other)
            done = subprocess.run([sys.executable, CHECKER, root, gas], capture_output=True,
                                  text=True)
            said = done.stdout + done.stderr
            if done.returncode != status or message not in said:
                failed += 1
                print(f"FAIL {what}: exit status {done.returncode} (wanted {status}), "
                      f"wanted {message!r} in:\n{said}")
            else:
                print(f"ok   {what}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
