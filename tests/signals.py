#!/usr/bin/env python3
"""Interrupts keep what is finished: SIGINT, SIGTERM and SIGHUP to a run or a sweep that
writes its report to a file which is already there.

Each case starts gas, waits until the report's FILE.part holds a finished row, sends the
signal, and checks: the exit status is 128 + the signal; standard error is one line that
says what stopped it, where the rows are and how to go on; the old FILE is untouched; FILE.part
holds the first rows of the same run never stopped, in order (a JSON report is a valid
document marked "complete": false); and a run with a checkpoint, resumed, ends with the
outputs of the run never stopped. A signal ignored when gas starts (nohup's SIGHUP) stays
ignored, and one that finds a row waiting to be written into a full pipe stops the run as
any other.

Usage: signals.py GAS; exits 1 if any case failed.
"""
import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

RUN = "--seed 5 --particles 2000 --blocks 12 --steps 300"
SWEEP = "sweep --over speed --values 1,2,3,4,5,6,7,8 --threads 2 --seed 5 --particles 1500 " \
        "--blocks 3 --steps 300"
CASES = [
    # name, arguments, report file, signal
    ("run, csv, SIGTERM", RUN + " --format csv", "r.csv", signal.SIGTERM),
    ("run, json, SIGINT", RUN + " --format json", "r.json", signal.SIGINT),
    ("run, text, SIGHUP", RUN, "r.txt", signal.SIGHUP),
    ("run, csv, checkpoint, SIGTERM", RUN + " --format csv --checkpoint c.ckpt", "r.csv",
     signal.SIGTERM),
    ("sweep, csv, SIGINT", SWEEP + " --format csv", "s.csv", signal.SIGINT),
    ("sweep, json, SIGTERM", SWEEP + " --format json", "s.json", signal.SIGTERM),
    ("sweep, csv, checkpoint, SIGINT", SWEEP + " --format csv --checkpoint sweep.d", "s.csv",
     signal.SIGINT),
]
OLD = b"the user's old report\n"


def finished_rows(path, is_json):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return 0
    if is_json:
        return data.count(b'"P1"')
    return max(0, data.count(b"\n") - 1)


def check(gas, name, args, report, sig):
    folder = tempfile.mkdtemp(prefix="gas_signal_")
    try:
        full = subprocess.run([gas] + args.split() + ["-o", "full"], cwd=folder,
                              capture_output=True)
        if full.returncode != 0:
            return "the run never stopped failed: " + full.stderr.decode()
        with open(os.path.join(folder, "full"), "rb") as f:
            whole = f.read()
        if "checkpoint" in args:
            shutil.rmtree(os.path.join(folder, "sweep.d"), ignore_errors=True)
        with open(os.path.join(folder, report), "wb") as f:
            f.write(OLD)
        part = os.path.join(folder, report + ".part")
        proc = subprocess.Popen([gas] + args.split() + ["-o", report], cwd=folder,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        end = time.monotonic() + 60
        while finished_rows(part, report.endswith("json")) < 1 and time.monotonic() < end:
            if proc.poll() is not None:
                return "ended before a row was written"
            time.sleep(0.001)
        proc.send_signal(sig)
        out, err = proc.communicate(timeout=120)
        err = err.decode()
        if proc.returncode != 128 + sig:
            return "exit status %d, not %d: %s" % (proc.returncode, 128 + sig, err)
        lines = err.splitlines()
        if len(lines) != 1 or "stopped by " + signal.Signals(sig).name not in lines[0] \
                or report + ".part" not in lines[0]:
            return "standard error: " + err
        if ("gas resume" in lines[0]) != ("checkpoint" in args):
            return "how to go on: " + lines[0]
        # a run checkpointed after every block goes on with the block after the last it did
        done = re.search(r"after (\d+) of \d+ blocks", lines[0])
        if "checkpoint" in args and done and \
                "go on from block %d " % (int(done.group(1)) + 1) not in lines[0]:
            return "the block to go on from: " + lines[0]
        with open(os.path.join(folder, report), "rb") as f:
            if f.read() != OLD:
                return "the old report was changed"
        with open(part, "rb") as f:
            kept = f.read()
        if report.endswith("json"):
            doc = json.loads(kept)
            ref = json.loads(whole)
            key = "rows" if "sweep" in args else "blocks"
            if doc.get("complete") is not False or not doc[key] or \
                    doc[key] != ref[key][:len(doc[key])]:
                return "the JSON kept is not the first rows, marked incomplete"
        else:
            if not whole.startswith(kept) or not kept.endswith(b"\n") or kept.count(b"\n") < 2:
                return "the rows kept are not the first rows of the run"
        if "checkpoint" in args:
            again = ["resume", "sweep.d" if "sweep" in args else "c.ckpt"]
            done = subprocess.run([gas] + again, cwd=folder, capture_output=True)
            with open(os.path.join(folder, report), "rb") as f:
                if done.returncode != 0 or f.read() != whole:
                    return "resumed, not the outputs of the run never stopped: " + \
                        done.stderr.decode()
        return ""
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def ignored_stays_ignored(gas):
    """Under nohup SIGHUP is ignored from the start: the run must outlive it, and still stop
    on SIGTERM."""
    folder = tempfile.mkdtemp(prefix="gas_nohup_")
    try:
        proc = subprocess.Popen([gas, "--seed", "5", "--blocks", "100000", "--steps", "10",
                                 "--format", "csv", "-o", "r.csv"],
                                cwd=folder, stderr=subprocess.PIPE,
                                preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        part = os.path.join(folder, "r.csv.part")
        end = time.monotonic() + 60
        while finished_rows(part, False) < 1 and time.monotonic() < end and proc.poll() is None:
            time.sleep(0.001)
        proc.send_signal(signal.SIGHUP)
        time.sleep(0.3)
        if proc.poll() is not None:
            return "a SIGHUP ignored from the start stopped the run"
        proc.send_signal(signal.SIGTERM)
        proc.communicate(timeout=120)
        return "" if proc.returncode == 128 + signal.SIGTERM else "exit %d" % proc.returncode
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def full_pipe_stops(gas):
    """A report to a pipe whose reader is behind: the signal finds gas waiting in a write. The
    write goes on once the reader reads, and the run stops as any other (before, the write
    failed, "Interrupted system call", exit status 1, the JSON left unclosed)."""
    proc = subprocess.Popen([gas, "--seed", "5", "--particles", "10", "--blocks", "1000000",
                             "--steps", "1", "--format", "json"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        # the pipe is full when what waits in it stops growing: a step takes microseconds
        waiting, before = bytearray(4), -1
        end = time.monotonic() + 60
        while time.monotonic() < end and proc.poll() is None:
            fcntl.ioctl(proc.stdout.fileno(), termios.FIONREAD, waiting)
            now = int.from_bytes(waiting, sys.byteorder)
            if now > 0 and now == before:
                break
            before = now
            time.sleep(0.2)
        proc.send_signal(signal.SIGTERM)
        time.sleep(0.3)  # the signal taken while the write still waits
        out, err = proc.communicate(timeout=120)
    finally:
        if proc.poll() is None:
            proc.kill()
    if proc.returncode != 128 + signal.SIGTERM:
        return "exit status %d: %s" % (proc.returncode, err.decode())
    if len(err.decode().splitlines()) != 1 or b"stopped by SIGTERM" not in err:
        return "standard error: " + err.decode()
    try:
        doc = json.loads(out)
    except ValueError:
        return "the JSON on standard output is not a whole document"
    return "" if doc.get("complete") is False and doc["blocks"] else "the JSON kept no rows"


# Exact runs whose step holds more events than any run can wait for: a step of 10^100 time
# units, warned about, and walls that turn hotter than any sphere could be resolved at after the
# first block. An interrupt stops them inside the step (before, the run waited for its end, which
# never came, and only a second signal ended it).
ENDLESS = [
    # name, arguments, signal, the rows finished before the endless step
    ("exact, a step of 1e100, SIGINT",
     "--seed 5 --particles 10 --blocks 1 --steps 3 --exact --dt 1e100", signal.SIGINT, 0),
    ("exact, walls at kT 1e100 after the first block, checkpoint, SIGTERM",
     "--seed 5 --particles 200 --blocks 3 --steps 10 --exact --thermal-walls all "
     "--wall-temperature 0.3,0.3:0.1,1e100:0.1000001 --checkpoint c.ckpt", signal.SIGTERM, 1),
]


def stop_inside(gas, folder, args, sig, rows):
    """Starts gas, waits for the rows finished before the endless step and a little more, sends
    the signal: what is wrong, or "" once it stopped as any interrupted run does."""
    part = os.path.join(folder, "r.csv.part")
    proc = subprocess.Popen([gas] + args, cwd=folder, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        end = time.monotonic() + 60
        while finished_rows(part, False) < rows and time.monotonic() < end and \
                proc.poll() is None:
            time.sleep(0.001)
        time.sleep(0.3)  # inside the endless step
        if proc.poll() is not None:
            return "ended before the signal: " + proc.communicate()[1].decode()
        proc.send_signal(sig)
        try:
            err = proc.communicate(timeout=60)[1].decode()
        except subprocess.TimeoutExpired:
            return "not stopped by the signal inside the step"
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    line = err.splitlines()[-1] if err else ""
    said = "stopped by %s after %d of " % (signal.Signals(sig).name, rows)
    if proc.returncode != 128 + sig or said not in line:
        return "exit status %d: %s" % (proc.returncode, err)
    if "checkpoint" in " ".join(args) and "go on from block %d " % (rows + 1) not in line:
        return "the block to go on from: " + line
    if finished_rows(part, False) != rows:
        return "the step cut short was reported: %d rows" % finished_rows(part, False)
    return ""


def endless_step_stops(gas, args, sig, rows):
    folder = tempfile.mkdtemp(prefix="gas_endless_")
    try:
        args = args.split() + ["--format", "csv", "-o", "r.csv"]
        wrong = stop_inside(gas, folder, args, sig, rows)
        if wrong or "--checkpoint" not in args:
            return wrong
        with open(os.path.join(folder, "r.csv.part"), "rb") as f:
            kept = f.read()
        # the checkpoint is the last block's: resumed, it writes the same row and meets the
        # same step
        wrong = stop_inside(gas, folder, ["resume", "c.ckpt"], sig, rows)
        with open(os.path.join(folder, "r.csv.part"), "rb") as f:
            return wrong or ("" if f.read() == kept else "resumed, another row")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    gas = os.path.abspath(sys.argv[1])
    failed = 0
    wrong = ignored_stays_ignored(gas)
    print(("FAIL nohup: %s" % wrong) if wrong else "ok   nohup: SIGHUP ignored stays ignored")
    failed += bool(wrong)
    wrong = full_pipe_stops(gas)
    print(("FAIL full pipe: %s" % wrong) if wrong else "ok   full pipe: the waiting write goes on")
    failed += bool(wrong)
    for name, args, sig, rows in ENDLESS:
        wrong = endless_step_stops(gas, args, sig, rows)
        print(("FAIL %s: %s" % (name, wrong)) if wrong else ("ok   " + name))
        failed += bool(wrong)
    for name, args, report, sig in CASES:
        wrong = check(gas, name, args, report, sig)
        print(("FAIL %s: %s" % (name, wrong)) if wrong else ("ok   " + name))
        failed += bool(wrong)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
