#!/usr/bin/env python3
"""The docs checker on small made-up repositories: it passes what agrees and fails, naming the
place, on a changed output, a broken link, a missing heading or file, an option the program
does not have, and a failing command; a transcript of an MPI job runs only with a launcher.

Usage: test_checkdocs.py GAS [MPIEXEC]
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


# Every made-up repository holds this source file besides its pages.
SOURCE = "namespace x { struct y { int main(int); }; }\nvoid parse();\n"

# (what, README.md, docs/other.md, the exit status, a piece of the message); README.md may
# also be a dictionary of pages by path.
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
    ("a refused command", block("$ gas --particles 0"), None, 1, "+[2]"),
    ("a refusal as documented", block("$ gas --particles 0",
     "gas: --particles 0: must be a whole number from 1 to 2147483647 (see gas --help)", "[2]"),
     None, 0, "0 differences"),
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
    ("options the help lists", page("`gas sweep --over radius --threads 2`, `--seed S`"), None,
     0, "0 differences"),
    ("an option the help does not list", page("run `gas --seeds 1`"), None, 1,
     "README.md:1: --seeds: not an option of gas"),
    ("an option in a block of commands", page("```sh", "./build/gas --colour", "```"), None, 1,
     "README.md:2: --colour"),
    ("a code span over two lines", page("text", "", "more `gas --seed", "--colour 1` and",
     "[a](gone.md)"), None, 1, "README.md:3: --colour"),
    ("a link after a code span over two lines", page("`a", "b` [a](gone.md)"), None, 1,
     "README.md:2: gone.md: no such file"),
    ("a name the sources have", page("`parse()` and `main` and `x::y.main(int)`"), None, 0,
     "0 differences"),
    ("a name the sources have lost", page("the grid's `widthmargin`"), None, 1,
     "README.md:1: `widthmargin`: widthmargin is no name in the sources"),
    ("a lost name in the history", {"README.md": page("x"),
                                    "CHANGELOG.md": page("the grid's `widthmargin`")}, None, 0,
     "0 differences"),
    ("the core's units in the order of their includes",
     {"README.md": page("x"), "src/a.hpp": "#pragma once\n", "src/b.hpp": '#include "a.hpp"\n',
      "docs/architecture.md": page("| `src/a.hpp` | a |", "| `src/b.hpp` | b |")}, None, 0,
     "0 differences"),
    ("a unit that includes one below it",
     {"README.md": page("x"), "src/a.hpp": '#include "b.hpp"\n', "src/b.hpp": "#pragma once\n",
      "docs/architecture.md": page("| `src/a.hpp` | a |", "| `src/b.hpp` | b |")}, None, 1,
     "src/a.hpp includes src/b.hpp, which the table puts below it"),
    ("a unit missing from the table",
     {"README.md": page("x"), "src/a.hpp": "#pragma once\n",
      "docs/architecture.md": page("| `src/b.hpp` | b |")}, None, 1,
     "src/a.hpp is missing from the table"),
    ("other programs' options are theirs", page("`ctest --test-dir build`"), None, 0,
     "0 differences"),
    ("a launcher's options are its own, gas's are gas's",
     page("`mpirun --oversubscribe -n 3 gas sweep --colour 1`"), None, 1,
     "README.md:1: --colour: not an option"),
    ("under srun too", page("```sh", "srun --mpi=pmix -n 4 ./build/gas sweep --over radius",
     "srun -n 2 gas --colour", "```"), None, 1, "README.md:3: --colour"),
]

# Cases with an MPI launcher given to the checker, and without: (what, README.md, with it, the
# exit status and a piece of the message; without it, the same)
JOB = block("$ echo first", "first", "$ mpirun -n 2 echo rank", "rank", "rank")
MPICASES = [
    ("a job's transcript that agrees", JOB, (0, "2 commands, 0 links"),
     (0, "0 commands (2 left out: no MPI)")),
    ("a job's transcript that differs", block("$ mpirun -n 2 echo rank", "rank"),
     (1, "README.md:2: $ mpirun -n 2"), (0, "1 left out: no MPI")),
    ("a job that does not end", block("$ mpirun -n 2 sleep 1000"), (1, "(no end after 2 s)"),
     (0, "1 left out")),
]


def check(what, readme, other, status, message, extra):
    with tempfile.TemporaryDirectory() as root:
        files = dict(readme) if isinstance(readme, dict) else {"README.md": readme}
        if other is not None:
            files["docs/other.md"] = other
        files["src/tool.cpp"] = SOURCE
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECKER, root, GAS] + extra, capture_output=True,
                              text=True, env=dict(os.environ, CHECKDOCS_TIMEOUT="2"))
        said = done.stdout + done.stderr
        if done.returncode != status or message not in said:
            print(f"FAIL {what}: exit status {done.returncode} (wanted {status}), "
                  f"wanted {message!r} in:\n{said}")
            return 1
        print(f"ok   {what}")
        return 0


def main():
    global GAS
    GAS = os.path.abspath(sys.argv[1])
    mpiexec = sys.argv[2:3]
    failed = sum(check(*case, []) for case in CASES)
    for what, readme, launched, alone in MPICASES:
        failed += check(what + ", no launcher", readme, None, *alone, [])
        if mpiexec and launched:
            failed += check(what, readme, None, *launched, mpiexec)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
