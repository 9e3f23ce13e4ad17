#!/usr/bin/env python3
"""Counts the lines of a live log that a move to another file system loses.

A writer appends numbered 64-byte lines to a log in a RAM file system
(/dev/shm) at a set rate, in one write a millisecond through one descriptor,
as a logging program does, and after each write checks whether the log still
has its name. While it writes, the log is moved to the build directory's file
system, by stamprename and by mv -n in turn. Lines written after the old name
was removed go to the writer's unlinked file with any mover; the lines
written before are the mover's to keep. Reports, for each mover and round,
those written before the removal that are not in the moved file. Exits
non-zero when a moved file is not an unbroken run of the lines from the first.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LINE = 64


def line(number):
    return b"%015d the live log goes on and on, line after line...\n" % number


def write_log(path, lines):
    with open(path, "wb") as out:
        step = 1 << 16
        for first in range(0, lines, step):
            out.write(b"".join(line(n) for n in range(first, min(first + step, lines))))


def writer(path, first, rate, stop):
    """Appends until stop exists; prints the lines written while the log had
    its name, and all lines written."""
    fd = os.open(path, os.O_WRONLY | os.O_APPEND)
    own = os.fstat(fd)
    per_ms = max(1, rate // 1000 // LINE)
    number = first
    named = first
    start = time.monotonic()
    batches = 0
    while not os.path.exists(stop):
        os.write(fd, b"".join(line(n) for n in range(number, number + per_ms)))
        number += per_ms
        if named == number - per_ms:
            try:
                now = os.stat(path)
                if (now.st_dev, now.st_ino) == (own.st_dev, own.st_ino):
                    named = number
            except FileNotFoundError:
                pass
        batches += 1
        delay = start + batches / 1000 - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    print(named, number)


def check(path, name):
    size = os.path.getsize(path)
    if size % LINE:
        sys.exit(f"{name}: a line arrived in part ({size} bytes)")
    lines = size // LINE
    with open(path, "rb") as moved:
        if moved.read(LINE) != line(0):
            sys.exit(f"{name}: the first line is not line 0")
        moved.seek((lines - 1) * LINE)
        if moved.read(LINE) != line(lines - 1):
            sys.exit(f"{name}: the moved file is not an unbroken run of lines")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--size", type=int, default=1024, help="the log's size in MiB at the start (default 1024)")
    parser.add_argument("--rate", type=int, default=30, help="the writer's rate in MB/s (default 30)")
    parser.add_argument("--rounds", type=int, default=3, help="moves by each mover (default 3)")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-live-log"),
                        help="a folder on the build directory's file system")
    parser.add_argument("--shm", default="/dev/shm", help="a RAM file system")
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "release", "bin"),
                        help="folder holding stamprename")
    parser.add_argument("--writer", nargs=3, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.writer:
        writer(args.writer[0], int(args.writer[1]), args.rate * 1000 * 1000, args.writer[2])
        return

    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    shm = os.path.join(args.shm, f"live-log-bench-{os.getpid()}")
    os.makedirs(shm)
    if os.stat(work).st_dev == os.stat(shm).st_dev:
        os.rmdir(shm)
        print(f"{work} and {shm} are on one file system: nothing to copy")
        sys.exit(77)
    log = os.path.join(shm, "app.log")
    moved = os.path.join(work, "app.log")
    stop = os.path.join(shm, "stop")
    lines = args.size * 1024 * 1024 // LINE
    movers = {"stamprename": [os.path.join(args.bin, "stamprename")], "mv -n": ["mv", "-n"]}
    lost = {name: [] for name in movers}
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}
    try:
        for _ in range(args.rounds):
            for name, argv in movers.items():
                write_log(log, lines)
                started = subprocess.Popen([sys.executable, __file__, "--rate", str(args.rate),
                                            "--writer", log, str(lines), stop], stdout=subprocess.PIPE)
                time.sleep(0.5)
                began = time.perf_counter()
                result = subprocess.run(argv + [log, moved], env=env, cwd=work, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                seconds = time.perf_counter() - began
                time.sleep(0.2)
                open(stop, "w").close()
                named, written = (int(n) for n in started.communicate()[0].split())
                os.remove(stop)
                if result.returncode != 0:
                    sys.exit(f"{name} failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
                if os.path.exists(log):
                    sys.exit(f"{name} left the log at its old name")
                arrived = check(moved, name)
                os.remove(moved)
                lost[name].append(max(0, named - arrived))
                print(f"{name}: {seconds:.2f} s, {written - lines} lines written during the run, "
                      f"{named - lines} of them while the log had its name, {arrived - lines} arrived, "
                      f"{max(0, named - arrived)} lost", flush=True)
    finally:
        for path in (log, moved, stop):
            if os.path.exists(path):
                os.remove(path)
        os.rmdir(shm)

    print()
    print(f"{args.size} MiB log, writer at {args.rate} MB/s, {args.rounds} moves each, "
          f"from {args.shm} to {work}: lines written before the old name was removed and lost")
    print()
    print("| mover | median | most |")
    print("|---|---|---|")
    for name in movers:
        print(f"| {name} | {statistics.median(lost[name]):.0f} | {max(lost[name])} |")


if __name__ == "__main__":
    main()
