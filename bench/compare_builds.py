#!/usr/bin/env python3
"""Compares two builds of linesift, before and after a change, by CPU time.

Runs both on the same workloads, in turns (AB, then BA), and reports the median
user plus system time of each and their ratio: CPU time moves less with
the machine's load than the time on the clock does, and taking turns
gives both the same page-cache state and the same load. The workloads are
bench.py's on its log (written to build/bench if it is not there yet) and
two texts of nothing but line ends, where the loop's cost per chunk shows.
Exits non-zero when the two builds' outputs differ.

    python3 bench/compare_builds.py OLD/bin/linesift build/release/bin/linesift
"""

import argparse
import filecmp
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import bench  # noqa: E402


def cpu_time(argv, out_path):
    """Runs argv with stdout to out_path (truncated); returns its CPU seconds."""
    out = os.open(out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        child = subprocess.Popen(argv, stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
    finally:
        os.close(out)
    if os.waitstatus_to_exitcode(status) < 0:
        sys.exit(f"{argv[0]} was killed")
    return usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old", help="the linesift before the change")
    parser.add_argument("new", help="the linesift after it")
    parser.add_argument("--size", type=int, default=256, help="the log's size in MiB (default 256)")
    parser.add_argument("--rounds", type=int, default=15, help="runs of each build per workload (default 15)")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench"), help="where the texts go")
    parser.add_argument("--out", default="/dev/shm", help="RAM file system for the outputs")
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "release", "bin"), help="where make_corpus is")
    args = parser.parse_args()

    os.makedirs(args.work, exist_ok=True)
    lf = os.path.join(args.work, f"log-{args.size}M.txt")
    crlf = os.path.join(args.work, f"log-{args.size}M-crlf.txt")
    if not (os.path.exists(lf) and os.path.exists(crlf)):
        subprocess.run([os.path.join(args.bin, "make_corpus"), str(args.size), lf, crlf], check=True)
    line_ends = os.path.join(args.work, "line-ends.txt")
    crlf_ends = os.path.join(args.work, "crlf-line-ends.txt")
    for path, unit in ((line_ends, b"\n"), (crlf_ends, b"\r\n")):
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(unit * (64 * 1024 * 1024 // len(unit)))
    workloads = [
        ("rare needle", bench.RARE, lf),
        ("rare needle, CR LF", bench.RARE, crlf),
        ("frequent word", bench.WORD, lf),
        ("empty expr", "", lf),
        ("empty expr, CR LF", "", crlf),
        ("empty expr on empty lines", "", line_ends),
        ("a CR on empty CR LF lines", "\r", crlf_ends),
    ]

    out_path = os.path.join(args.out, f"linesift-compare-{os.getpid()}")
    failed = False
    print("| workload | before (ms CPU) | after (ms CPU) | after/before |")
    print("|---|---|---|---|")
    try:
        for name, expr, path in workloads:
            for build, suffix in ((args.old, ".old"), (args.new, ".new")):
                with open(out_path + suffix, "wb") as out:
                    subprocess.run([build, expr, path], stdout=out)
            if not filecmp.cmp(out_path + ".old", out_path + ".new", shallow=False):
                print(f"{name}: the outputs differ")
                failed = True
                continue
            times = {args.old: [], args.new: []}
            for i in range(args.rounds):
                for build in (args.old, args.new) if i % 2 == 0 else (args.new, args.old):
                    times[build].append(cpu_time([build, expr, path], out_path))
            old = statistics.median(times[args.old])
            new = statistics.median(times[args.new])
            print(f"| {name} | {old * 1000:.1f} | {new * 1000:.1f} | {new / old:.3f} |", flush=True)
    finally:
        for path in (out_path, out_path + ".old", out_path + ".new"):
            if os.path.exists(path):
                os.remove(path)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
