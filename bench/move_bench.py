#!/usr/bin/env python3
"""Times stamprename's move across file systems against mv -n.

Moves one file from a RAM file system (/dev/shm) to the build directory's
file system and back, round after round, each command in turn: stamprename
(which syncs the copy before it names it), mv -n (which does not), and
stamprename with its fsync turned off (testing/copy_faults.c) for
comparison. Reports the median of each direction and the ratios to mv -n.
Exits non-zero when a move loses or changes the file.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def timed(argv, env, cwd):
    start = time.perf_counter()
    result = subprocess.run(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"{argv[0]} failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--size", type=int, default=512, help="file size in MiB (default 512)")
    parser.add_argument("--rounds", type=int, default=7, help="timed round trips of each command (default 7)")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-move"),
                        help="a folder on the build directory's file system")
    parser.add_argument("--shm", default="/dev/shm", help="a RAM file system")
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "release", "bin"),
                        help="folder holding stamprename")
    parser.add_argument("--lib", default=os.path.join(ROOT, "build", "release", "lib"),
                        help="folder holding copy_faults.so")
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    shm = os.path.join(args.shm, f"move-bench-{os.getpid()}")
    os.makedirs(shm)
    if os.stat(work).st_dev == os.stat(shm).st_dev:
        os.rmdir(shm)
        print(f"{work} and {shm} are on one file system: nothing to copy")
        sys.exit(77)
    here = os.path.join(shm, "file")
    there = os.path.join(work, "file")
    block = os.urandom(1 << 20)
    with open(here, "wb") as out:
        for _ in range(args.size):
            out.write(block)
    expected = (os.stat(here).st_size, block[:64])

    stamprename = os.path.join(args.bin, "stamprename")
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}
    # A sanitizer build would refuse the preloaded library without the option.
    no_sync = dict(env, LD_PRELOAD=os.path.join(args.lib, "copy_faults.so"), COPY_FAULT_SKIP_FSYNC="1",
                   ASAN_OPTIONS="verify_asan_link_order=0")
    commands = {
        "stamprename": ([stamprename], env),
        "mv -n": (["mv", "-n"], env),
        "stamprename, no fsync": ([stamprename], no_sync),
    }
    times = {name: {"out": [], "back": []} for name in commands}
    try:
        for _ in range(args.rounds):
            for name, (argv, command_env) in commands.items():
                times[name]["out"].append(timed(argv + [here, there], command_env, work))
                times[name]["back"].append(timed(argv + [there, here], command_env, work))
                with open(here, "rb") as check:
                    if (os.fstat(check.fileno()).st_size, check.read(64)) != expected or os.path.exists(there):
                        sys.exit(f"{name} lost or changed the file")
    finally:
        for path in (here, there):
            if os.path.exists(path):
                os.remove(path)
        os.rmdir(shm)

    base = {d: statistics.median(times["mv -n"][d]) for d in ("out", "back")}
    print(f"{args.size} MiB, median of {args.rounds} round trips, seconds; "
          f"out: {args.shm} to {work}, back: the other way")
    print()
    print("| command | out | back | out / mv -n | back / mv -n |")
    print("|---|---|---|---|---|")
    for name in commands:
        out = statistics.median(times[name]["out"])
        back = statistics.median(times[name]["back"])
        print(f"| {name} | {out:.3f} | {back:.3f} | {out / base['out']:.2f} | {back / base['back']:.2f} |")


if __name__ == "__main__":
    main()
