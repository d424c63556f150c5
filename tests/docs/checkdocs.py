#!/usr/bin/env python3
"""Checks the docs against the program: README.md, CHANGELOG.md and every docs/*.md.

- A transcript is a fenced block whose first line starts with "$ ". Each "$ " line is a
  command, run by sh in a fresh folder per block with `gas` on the PATH, standard error
  merged into standard output as a terminal shows them; the lines after it, up to the next
  "$ " line, are its expected output and must be what it prints. An expected line that ends
  in " (re)" is a regular expression for the whole line, one that ends in " (glob)" a shell
  pattern: the way to mark a figure that depends on the machine's speed.
- Every relative link and image path must name a file of the repository, and an anchor
  (#heading) a heading of that page.
- Every path of the repository written in code (`src/...`, `plot/...`, ...) must exist.

Usage: checkdocs.py ROOT GAS   (exit status 0: all agree; 1: each difference, printed)
"""
import difflib
import fnmatch
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^(`{3,}|~{3,})")
LINK = re.compile(r"!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
CODESPAN = re.compile(r"(`+)(.+?)\1")
REPOPATH = re.compile(r"^(?:src|app|tests|web|plot|fuzz|bench|validation|cmake|docs|\.ci)/[^\s]*$")
TIMEOUT = 300  # seconds for one command; the transcripts are short runs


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
    try:
        done = subprocess.run(["sh", "-c", command], cwd=folder, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return [f"(no end after {TIMEOUT} s)"]
    out = done.stdout.decode("utf-8", "replace")
    lines = out.split("\n")
    if lines and lines[-1] == "":
        lines.pop()  # a last line with or without its line end reads the same in a page
    if done.returncode != 0:
        lines.append(f"(exit status {done.returncode})")
    return lines


def checktranscripts(root, page, blocks, gas, faults):
    bindir = tempfile.mkdtemp(prefix="checkdocs-bin-")
    os.symlink(os.path.abspath(gas), os.path.join(bindir, "gas"))
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C")
    count = 0
    try:
        for start, body in blocks:
            if not body or not body[0].startswith("$ "):
                continue
            folder = tempfile.mkdtemp(prefix="checkdocs-")
            try:
                line = start + 1
                for command, expected in transcript(body):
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
    return count


def checklinks(root, page, prose, faults):
    here = os.path.dirname(os.path.join(root, page))
    count = 0
    for number, line in prose:
        # links outside code spans; paths of the repository inside them
        spans = [m.group(2).strip() for m in CODESPAN.finditer(line)]
        bare = CODESPAN.sub("", line)
        for target in LINK.findall(bare):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # a web address: not this repository's
            count += 1
            path, _, anchor = target.partition("#")
            full = os.path.normpath(os.path.join(here, path)) if path else os.path.join(root, page)
            if not os.path.exists(full):
                faults.append(f"{page}:{number}: {target}: no such file")
            elif anchor and full.endswith(".md") and anchor not in anchors(full):
                faults.append(f"{page}:{number}: {target}: no heading #{anchor} there")
        for span in spans:
            for word in span.split():
                word = word.rstrip(".,;:)")
                if not REPOPATH.match(word):
                    continue
                count += 1
                if not glob.glob(os.path.join(root, word)):
                    faults.append(f"{page}:{number}: `{word}`: no such file in the repository")
    return count


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root, gas = sys.argv[1], sys.argv[2]
    faults, commands, links = [], 0, 0
    names = pages(root)
    for page in names:
        prose, blocks = split(open(os.path.join(root, page), encoding="utf-8").read())
        links += checklinks(root, page, prose, faults)
        commands += checktranscripts(root, page, blocks, gas, faults)
    for fault in faults:
        print(fault)
    print(f"checkdocs: {len(names)} pages, {commands} commands, {links} links and paths; "
          f"{len(faults)} differences")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
