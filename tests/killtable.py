#!/usr/bin/env python3
"""The kill table: runs with checkpoints killed with SIGKILL and resumed must end with the
outputs of the same run never stopped, byte for byte.

Each trial starts a run that writes a checkpoint after every block, kills it at a moment of
its kind, then goes on with `gas resume` (itself killed again now and then) until a resume
finishes. Its standard output, report file, trajectory and histogram are then compared with
those of the run that was never stopped. The moments:
  random      any time from the start to past the end (also while files are put in place)
  checkpoint  just after the checkpoint of block k was put in place
  midblock    some way into the block after the checkpoint of block k
  writing     while the checkpoint is being written (its .part is there)
Both dynamics, with fixed walls and with a piston and thermal walls, and all three formats,
the report on standard output or in a file.

Usage: killtable.py GAS [--kills N] [--seed S] [--quick] [--moment M]
Prints one line per trial that fails and a summary; exits 1 if any trial failed.
"""
import argparse
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

RUNS = {
    # name: (arguments, arguments of the quick form)
    "time-stepped": (
        "--seed 3 --particles 2000 --blocks 8 --steps 600 --settle 1 --trajectory t.xyz "
        "--every 400 --histogram h.csv",
        "--seed 3 --particles 600 --blocks 5 --steps 200 --settle 1 --trajectory t.xyz "
        "--every 90 --histogram h.csv",
    ),
    "walls": (
        "--seed 6 --particles 1500 --blocks 8 --steps 300 --piston 70:3,90:6 "
        "--wall-temperature 0.5,1:5 --thermal-walls all --trajectory t.xyz --every 400 "
        "--histogram h.csv",
        "--seed 6 --particles 500 --blocks 5 --steps 100 --piston 80:0.5,95:1 "
        "--wall-temperature 0.5,1:1 --thermal-walls all --trajectory t.xyz --every 90 "
        "--histogram h.csv",
    ),
    "exact, walls": (
        "--exact --seed 7 --particles 1000 --radius 0.3 --blocks 8 --steps 100 --piston 80:2 "
        "--wall-temperature 0.7 --thermal-walls z0,x1 --trajectory t.xyz --every 150 "
        "--histogram h.csv",
        "--exact --seed 7 --particles 400 --radius 0.3 --blocks 5 --steps 40 --piston 85:0.5 "
        "--wall-temperature 0.7 --thermal-walls z0,x1 --trajectory t.xyz --every 60 "
        "--histogram h.csv",
    ),
    "exact": (
        "--exact --seed 4 --particles 1500 --radius 0.3 --blocks 8 --steps 150 --trajectory "
        "t.xyz --every 200 --histogram h.csv",
        "--exact --seed 4 --particles 500 --radius 0.3 --blocks 5 --steps 60 --trajectory "
        "t.xyz --every 70 --histogram h.csv",
    ),
}
FORMATS = ["", "--format csv -o r.csv", "--format json -o r.json"]
FILES = ["r.csv", "r.json", "t.xyz", "h.csv"]
MOMENTS = ["random", "checkpoint", "midblock", "writing"]


def blocksdone(path):
    """The blocks done that a checkpoint file records, or None if it cannot be read."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    at = data.find(b"PROG")
    if at < 0 or len(data) < at + 24:
        return None
    return struct.unpack_from("<q", data, at + 16)[0]


def outputs(folder, out):
    found = {"stdout": out}
    for name in FILES:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                found[name] = f.read()
    return found


def wait_for(proc, test, timeout=60.0):
    """Polls until test() holds or the process ends; True if test() held."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if test():
            return True
        if proc.poll() is not None:
            return test()
        time.sleep(0.0002)
    return False


KILLS = {"done": 0, "midwrite": 0}


def killed(gas, args, folder, moment, rng, span, blocks):
    """Starts gas with args in folder and kills it at the moment; returns False if it ended
    first."""
    proc = subprocess.Popen([gas] + args, cwd=folder, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    ckpt = os.path.join(folder, "c.ckpt")
    if moment == "random":
        time.sleep(rng.uniform(0, span * 1.2))
    elif moment == "writing":
        wait_for(proc, lambda: os.path.exists(ckpt + ".part"))
    else:
        k = rng.randint(0, blocks)
        wait_for(proc, lambda: (blocksdone(ckpt) or -1) >= k)
        if moment == "midblock":
            time.sleep(rng.uniform(0, span / (blocks + 1)))
    ended = proc.poll() is not None
    if not ended:
        proc.send_signal(signal.SIGKILL)
        KILLS["done"] += 1
    proc.wait()
    if not ended and os.path.exists(ckpt + ".part"):
        KILLS["midwrite"] += 1  # killed while a checkpoint was written
    return not ended


def trial(gas, base, form, moment, rng, span, blocks, reference):
    folder = tempfile.mkdtemp(prefix="gas_kill_")
    try:
        start = (base + " " + form + " --checkpoint c.ckpt").split()
        killed(gas, start, folder, moment, rng, span, blocks)
        # go on as a user would: resume, or start again if no checkpoint was written yet
        for attempt in range(20):
            again = start if not os.path.exists(os.path.join(folder, "c.ckpt")) else [
                "resume", "c.ckpt"]
            if attempt < 3 and rng.random() < 0.3:
                killed(gas, again, folder, rng.choice(MOMENTS), rng, span, blocks)
                continue
            done = subprocess.run([gas] + again, cwd=folder, capture_output=True)
            if done.returncode != 0:
                return "exit %d: %s" % (done.returncode, done.stderr.decode().strip())
            got = outputs(folder, done.stdout)
            if got != reference:
                differ = [k for k in set(got) | set(reference) if got.get(k) != reference.get(k)]
                return "differs in " + ", ".join(sorted(differ))
            left = [n for n in os.listdir(folder) if n.endswith(".part")]
            if left:
                return "left " + ", ".join(left)
            return ""
        return "never finished"
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("gas")
    p.add_argument("--kills", type=int, default=8, help="trials per dynamics and format")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--quick", action="store_true")
    p.add_argument("--moment", choices=MOMENTS, help="kill at this kind of moment only")
    a = p.parse_args()
    gas = os.path.abspath(a.gas)
    rng = random.Random(a.seed)
    trials = failed = 0
    for name, (full, quick) in RUNS.items():
        base = quick if a.quick else full
        blocks = int(base.split("--blocks ")[1].split()[0]) + (1 if "--settle 1" in base else 0)
        for form in FORMATS:
            folder = tempfile.mkdtemp(prefix="gas_ref_")
            began = time.monotonic()
            # the same command never stopped; that a checkpoint changes nothing in the
            # outputs is a test of its own
            ref = subprocess.run([gas] + base.split() + form.split() + ["--checkpoint", "c.ckpt"],
                                 cwd=folder, capture_output=True)
            span = time.monotonic() - began
            reference = outputs(folder, ref.stdout)
            shutil.rmtree(folder, ignore_errors=True)
            if ref.returncode != 0:
                print("reference run failed: %s %s" % (base, form))
                return 1
            for k in range(a.kills):
                moment = a.moment or MOMENTS[k % len(MOMENTS)]
                wrong = trial(gas, base, form, moment, rng, span, blocks, reference)
                trials += 1
                if wrong:
                    failed += 1
                    print("FAIL %s [%s] kill %s: %s" % (name, form or "stdout", moment, wrong))
    print("%d kill trials, %d kills with SIGKILL (%d while a checkpoint was written; the "
          "rest of the runs ended first), %d failed" % (trials, KILLS["done"], KILLS["midwrite"],
                                                        failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
