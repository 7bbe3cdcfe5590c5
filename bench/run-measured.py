#!/usr/bin/python3
"""Runs a command pinned to some processors and prints its wall time and the
peak resident memory of its whole process tree.

    bench/run-measured.py CPUS COMMAND [ARG...]

CPUS is a taskset list ("0-11"). The tree's memory is the sum of VmRSS of
the command and every process below it, sampled every 20 ms from /proc (the
sampler itself runs outside CPUS when the machine has processors left).
Prints one line: "WALL_SECONDS PEAK_BYTES EXIT_STATUS WRITE_BYTES FOLDER_PEAK";
WRITE_BYTES is the most write_bytes of /proc/PID/io summed over the live
processes of the tree (a reaped child's count moves into its parent's; the
last 20 ms are missed), FOLDER_PEAK the most the folder named
by CT_MEASURE_FOLDER held on disk (0 without it), sampled every half second.
The command's own output goes to standard error.
"""
import os
import subprocess
import sys
import time

SAMPLE_SECONDS = 0.02
FOLDER_SAMPLE_SECONDS = 0.5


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


def written_bytes(pid):
    try:
        with open("/proc/%d/io" % pid) as f:
            for line in f:
                if line.startswith("write_bytes:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def tree_sample(root):
    """The tree's resident bytes and write_bytes now."""
    table = parents()
    children = {}
    for pid, parent in table.items():
        children.setdefault(parent, []).append(pid)
    total, written, stack = 0, 0, [root]
    while stack:
        pid = stack.pop()
        total += resident_bytes(pid)
        written += written_bytes(pid) or 0
        stack.extend(children.get(pid, []))
    return total, written


def folder_bytes(folder):
    total = 0
    for parent, _, names in os.walk(folder):
        for name in names:
            try:
                total += os.lstat(os.path.join(parent, name)).st_blocks * 512
            except OSError:
                pass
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
    folder = os.environ.get("CT_MEASURE_FOLDER")
    peak, written, folder_peak, folder_due = 0, 0, 0, 0.0
    while child.poll() is None:
        resident, wrote = tree_sample(child.pid)
        peak, written = max(peak, resident), max(written, wrote)
        if folder and time.monotonic() >= folder_due:
            folder_peak = max(folder_peak, folder_bytes(folder))
            folder_due = time.monotonic() + FOLDER_SAMPLE_SECONDS
        time.sleep(SAMPLE_SECONDS)
    wall = time.monotonic() - start
    print("%.3f %d %d %d %d" % (wall, peak, child.returncode, written, folder_peak))


if __name__ == "__main__":
    main()
