#!/usr/bin/env python3
"""Checks the docs against the program: README.md, CHANGELOG.md and every docs/*.md.

- A transcript is a fenced block whose first line starts with "$ ". Each "$ " line is a
  command, run by sh in a fresh folder per block with `gas` on the PATH, standard error
  merged into standard output as a terminal shows them; the lines after it, up to the next
  "$ " line, are its expected output and must be what it prints, then "[N]" if it exits
  with a status N other than 0. An expected line that ends
  in " (re)" is a regular expression for the whole line, one that ends in " (glob)" a shell
  pattern: the way to mark a figure that depends on the machine's speed.
- A block with a command that starts with `mpirun` runs only when an MPI launcher is given
  (a build with MPI): `mpirun` is that launcher on the PATH, allowed to start as root. Without
  one the block is left out and counted as such.
- A command that does not end within its time is ended, with every process it started.
- Every relative link and image path must name a file of the repository, and an anchor
  (#heading) a heading of that page.
- Every path of the repository written in code (`src/...`, `plot/...`, ...) must exist.
- Every name of the code the pages write in code (`cellgrid`, `changespeed()`,
  `options::gas`) must be a word of the sources, so that a page cannot keep a name the code
  has lost; CHANGELOG.md, which is history, is not held to this.
- The table of the core's units in docs/architecture.md names every header of src/, and each
  header includes only headers above it there, as the page says.
- Every option of gas the pages write (`--name` in code that starts with `gas` or `--`, and in
  commands of gas in any block, `mpirun ... gas ...` among them) must be one that `gas --help`
  or `gas sweep --help` lists.

Usage: checkdocs.py ROOT GAS [MPIEXEC]   (exit status 0: all agree; 1: each difference, printed)
"""
import difflib
import fnmatch
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^(`{3,}|~{3,})")
LINK = re.compile(r"!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
CODESPAN = re.compile(r"(`+)(.+?)\1", re.S)  # a code span may go on to the next line
REPOPATH = re.compile(r"^(?:src|app|tests|web|plot|fuzz|bench|validation|cmake|docs|\.ci)/[^\s]*$")
NAME = re.compile(r"^[A-Za-z_]\w*(?:::\w+)*(?:\.\w+)*(?:\([^()]*\))?$")
# Names the pages may give that are no word of the sources: the fuzz targets, which
# fuzz/CMakeLists.txt names fuzz_${check}, and what Windows and its runtime call their own.
EXTERNAL = {"fuzz_search", "fuzz_report", "fuzz_options", "fuzz_checkpoint", "KERNEL32",
            "msvcrt", "dll", "PRINTF_EXPONENT_DIGITS"}
HISTORY = "CHANGELOG.md"
# seconds for one command; the transcripts are short runs
TIMEOUT = float(os.environ.get("CHECKDOCS_TIMEOUT", "300"))


def pages(root):
    names = ["README.md", "CHANGELOG.md"] + sorted(
        os.path.relpath(p, root) for p in glob.glob(os.path.join(root, "docs", "*.md")))
    return [n for n in names if os.path.exists(os.path.join(root, n))]


def split(text):
    """The page as prose lines (with their numbers) and fenced blocks (first line, lines)."""
    prose, blocks = [], []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            prose.append((i + 1, lines[i]))
            i += 1
            continue
        fence, start, body = m.group(1), i + 1, []
        i += 1
        while i < len(lines) and not lines[i].startswith(fence):
            body.append(lines[i])
            i += 1
        blocks.append((start, body))
        i += 1
    return prose, blocks


def slug(heading):
    """The anchor GitHub gives a heading."""
    text = re.sub(r"[`*_]|\[([^\]]*)\]\([^)]*\)", lambda m: m.group(1) or "", heading)
    text = re.sub(r"[^\w\- ]", "", text.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    found, seen = set(), {}
    prose, _ = split(open(path, encoding="utf-8").read())
    for _, line in prose:
        m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if m:
            s = slug(m.group(1))
            n = seen.get(s, 0)
            seen[s] = n + 1
            found.add(s if n == 0 else f"{s}-{n}")
    return found


def matches(expected, actual):
    if expected.endswith(" (re)"):
        return re.fullmatch(expected[:-5], actual) is not None
    if expected.endswith(" (glob)"):
        return fnmatch.fnmatchcase(actual, expected[:-7])
    return expected == actual


def transcript(body):
    """The commands of a block and the output each is expected to print."""
    steps = []
    for line in body:
        if line.startswith("$ "):
            steps.append((line[2:], []))
        else:
            steps[-1][1].append(line)
    return steps


def run(command, folder, env):
    # in a session of its own, so that the processes it starts (an MPI job's) end with it
    with subprocess.Popen(["sh", "-c", command], cwd=folder, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, start_new_session=True) as shell:
        try:
            out, _ = shell.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            # a launcher ends its job's processes when asked to end, and not when killed
            os.killpg(shell.pid, signal.SIGTERM)
            try:
                shell.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(shell.pid, signal.SIGKILL)
                shell.communicate()
            return [f"(no end after {TIMEOUT:g} s)"]
    lines = out.decode("utf-8", "replace").split("\n")
    if lines and lines[-1] == "":
        lines.pop()  # a last line with or without its line end reads the same in a page
    if shell.returncode != 0:
        lines.append(f"[{shell.returncode}]")  # as cram shows an exit status
    return lines


def launched(command):
    return re.match(r"^(mpirun|mpiexec)( |$)", command) is not None


def checktranscripts(root, page, blocks, gas, mpiexec, faults):
    """The commands run and the commands left out for want of MPI."""
    bindir = tempfile.mkdtemp(prefix="checkdocs-bin-")
    os.symlink(os.path.abspath(gas), os.path.join(bindir, "gas"))
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C")
    if mpiexec:
        os.symlink(os.path.abspath(mpiexec), os.path.join(bindir, "mpirun"))
        if os.geteuid() == 0:  # Open MPI starts as root only when told twice
            env.update(OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")
    count, skipped = 0, 0
    try:
        for start, body in blocks:
            if not body or not body[0].startswith("$ "):
                continue
            steps = transcript(body)
            if not mpiexec and any(launched(command) for command, _ in steps):
                skipped += len(steps)
                continue
            folder = tempfile.mkdtemp(prefix="checkdocs-")
            try:
                line = start + 1
                for command, expected in steps:
                    count += 1
                    actual = run(command, folder, env)
                    same = len(expected) == len(actual) and all(
                        matches(e, a) for e, a in zip(expected, actual))
                    if not same:
                        diff = difflib.unified_diff(expected, actual, "documented", "printed",
                                                    lineterm="")
                        faults.append(f"{page}:{line}: $ {command}\n" + "\n".join(diff))
                    line += 1 + len(expected)
            finally:
                shutil.rmtree(folder)
    finally:
        shutil.rmtree(bindir)
    return count, skipped


def knownoptions(gas):
    """The long options the program's help lists, for a run and for a sweep."""
    known = set()
    for command in ([gas, "--help"], [gas, "sweep", "--help"]):
        text = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout
        known.update(re.findall(r"--[a-z][a-z-]*", text.decode("utf-8", "replace")))
    return known


def usedoptions(text):
    """The long options in a piece of code that is a command of gas or names an option."""
    text = text.strip()
    launch = re.match(r"^(\$ )?(mpirun|mpiexec|srun) (.*? )?(\S*/)?gas( |$)", text)
    if launch:
        text = text[launch.end():]  # the launcher's own options are its own
    elif not (text.startswith("--") or re.match(r"^(\$ )?(\./build/)?gas( |$)", text)):
        return []
    return re.findall(r"(?<![\w-])--[a-z][a-z-]*", text.split("|")[0])


def paragraphs(prose):
    """The prose as paragraphs: (number of the first line, text), lines joined by line ends."""
    found, first, lines = [], None, []
    for number, line in prose + [(0, "")]:
        if line.strip():
            first = number if not lines else first
            lines.append(line)
        elif lines:
            found.append((first, "\n".join(lines)))
            lines = []
    return found


def codespans(prose):
    """(line number, text) of every code span of the prose, a span over two lines as one."""
    return [(first + text[:m.start()].count("\n"), m.group(2).replace("\n", " ").strip())
            for first, text in paragraphs(prose) for m in CODESPAN.finditer(text)]


def checkoptions(page, prose, blocks, known, faults):
    count = 0
    pieces = codespans(prose)
    pieces += [(start + 1 + k, line) for start, body in blocks for k, line in enumerate(body)]
    for number, piece in pieces:
        for option in usedoptions(piece):
            count += 1
            if option not in known:
                faults.append(f"{page}:{number}: {option}: not an option of gas (see gas --help)")
    return count


def sourcewords(root):
    """Every word of the repository's sources and scripts: not the docs, data or builds."""
    words = set()
    for folder, folders, files in os.walk(root):
        folders[:] = [f for f in folders if not f.startswith((".git", "build")) and
                      f not in ("node_modules", "corpus")]
        for name in files:
            if name.endswith((".md", ".png", ".svg", ".csv", ".json")):
                continue
            try:
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    words.update(re.findall(r"\w+", f.read()))
            except (UnicodeDecodeError, OSError):
                continue  # not text
    return words


def checknames(root, page, prose, words, faults):
    if page == HISTORY:
        return 0
    count = 0
    for number, span in codespans(prose):
        if not NAME.match(span) or os.path.exists(os.path.join(root, span)):
            continue
        for name in re.findall(r"[A-Za-z_]\w*", span):
            count += 1
            if name not in words and name not in EXTERNAL:
                faults.append(f"{page}:{number}: `{span}`: {name} is no name in the sources"
                              " (a name from outside them goes into EXTERNAL here)")
    return count


def checkunits(root, faults):
    """The core's units in the architecture page: every header listed, in the order of includes."""
    page = os.path.join("docs", "architecture.md")
    if not os.path.exists(os.path.join(root, page)):
        return 0
    text = open(os.path.join(root, page), encoding="utf-8").read()
    order = re.findall(r"^\| `(src/\w+\.hpp)`", text, re.M)
    place = {unit: i for i, unit in enumerate(order)}
    count = 0
    for header in sorted(glob.glob(os.path.join(root, "src", "*.hpp"))):
        unit = "src/" + os.path.basename(header)
        count += 1
        if unit not in place:
            faults.append(f"{page}: {unit} is missing from the table of the core's units")
            continue
        for name in re.findall(r'^#include "(\w+\.hpp)"', open(header, encoding="utf-8").read(),
                               re.M):
            used = "src/" + name
            if place.get(used, len(order)) >= place[unit]:
                faults.append(f"{page}: {unit} includes {used}, which the table puts below it")
    return count


def checklinks(root, page, prose, faults):
    here = os.path.dirname(os.path.join(root, page))
    count = 0
    # links outside code spans
    for first, text in paragraphs(prose):
        bare = CODESPAN.sub(lambda m: "\n" * m.group(0).count("\n"), text)
        for m in LINK.finditer(bare):
            target, number = m.group(1), first + bare[:m.start()].count("\n")
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # a web address: not this repository's
            count += 1
            path, _, anchor = target.partition("#")
            full = os.path.normpath(os.path.join(here, path)) if path else os.path.join(root, page)
            if not os.path.exists(full):
                faults.append(f"{page}:{number}: {target}: no such file")
            elif anchor and full.endswith(".md") and anchor not in anchors(full):
                faults.append(f"{page}:{number}: {target}: no heading #{anchor} there")
    # paths of the repository inside them
    for number, span in codespans(prose):
        for word in span.split():
            word = word.rstrip(".,;:)")
            if not REPOPATH.match(word):
                continue
            count += 1
            if not glob.glob(os.path.join(root, word)):
                faults.append(f"{page}:{number}: `{word}`: no such file in the repository")
    return count


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root, gas = sys.argv[1], sys.argv[2]
    mpiexec = sys.argv[3] if len(sys.argv) == 4 else None
    faults, commands, skipped, links = [], 0, 0, 0
    names = pages(root)
    known = knownoptions(gas)
    words = sourcewords(root)
    for page in names:
        prose, blocks = split(open(os.path.join(root, page), encoding="utf-8").read())
        links += checklinks(root, page, prose, faults)
        links += checkoptions(page, prose, blocks, known, faults)
        links += checknames(root, page, prose, words, faults)
        ran, left = checktranscripts(root, page, blocks, gas, mpiexec, faults)
        commands, skipped = commands + ran, skipped + left
    links += checkunits(root, faults)
    for fault in faults:
        print(fault)
    without = f" ({skipped} left out: no MPI)" if skipped else ""
    print(f"checkdocs: {len(names)} pages, {commands} commands{without}, {links} links, paths, "
          f"options and names; {len(faults)} differences")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
