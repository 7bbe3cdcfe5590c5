#!/usr/bin/python3
"""Runs a command pinned to some processors and prints its wall time and the
peak resident memory of its whole process tree.

    bench/run-measured.py CPUS COMMAND [ARG...]

CPUS is a taskset list ("0-11"). The tree's memory is the sum of VmRSS of
the command and every process below it, sampled every 20 ms from /proc (the
sampler itself runs outside CPUS when the machine has processors left).
Prints one line: "WALL_SECONDS PEAK_BYTES EXIT_STATUS"; the command's own
output goes to standard error.
"""
import os
import subprocess
import sys
import time

SAMPLE_SECONDS = 0.02


def parents():
    """Every process's parent, from /proc."""
    table = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                # The command name may hold blanks: the fields after its ")" are fixed.
                fields = f.read().rsplit(")", 1)[1].split()
            table[int(name)] = int(fields[1])
        except (OSError, IndexError, ValueError):
            pass
    return table


def resident_bytes(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def tree_resident_bytes(root):
    table = parents()
    children = {}
    for pid, parent in table.items():
        children.setdefault(parent, []).append(pid)
    total, stack = 0, [root]
    while stack:
        pid = stack.pop()
        total += resident_bytes(pid)
        stack.extend(children.get(pid, []))
    return total


def keep_sampler_off(cpus):
    """Moves this sampler to the processors the command does not use."""
    wanted = set()
    for part in cpus.split(","):
        first, _, last = part.partition("-")
        wanted.update(range(int(first), int(last or first) + 1))
    others = set(os.sched_getaffinity(0)) - wanted
    if others:
        os.sched_setaffinity(0, others)


def main():
    cpus, command = sys.argv[1], sys.argv[2:]
    start = time.monotonic()
    child = subprocess.Popen(["taskset", "-c", cpus] + command, stdout=sys.stderr)
    keep_sampler_off(cpus)
    peak = 0
    while child.poll() is None:
        peak = max(peak, tree_resident_bytes(child.pid))
        time.sleep(SAMPLE_SECONDS)
    wall = time.monotonic() - start
    print("%.3f %d %d" % (wall, peak, child.returncode))


if __name__ == "__main__":
    main()
