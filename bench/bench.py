#!/usr/bin/env python3
"""Times linesift against grep -F and ripgrep on a generated log.

Runs every command in turn, round after round, and reports medians, the
ratios to ripgrep, grep, a plain read of the file ("floor") and the same
read plus writing as many bytes as the correct output holds ("copy floor"),
and each program's peak resident memory. The corpus is written afresh
before timing, so that every program meets it in the same page-cache state
(a file left unread on a virtual machine is reclaimed and comes back in
small pieces). A last workload reads the log through a pipe, with cat on a
CPU of its own. Exits non-zero when linesift's output differs from grep's,
which it must match byte for byte on this text.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

RARE = "7f3a9c1e-dead-beef"
WORD = "timeout"


def run(argv, out_path, truncate=True):
    """Runs argv with stdout to out_path; returns (seconds, status).

    Without truncate the output overwrites the file's pages in place, so no
    run pays for a RAM file system's page allocation, which varies a lot
    from run to run on a virtual machine.
    """
    out = os.open(out_path, os.O_WRONLY | os.O_CREAT | (os.O_TRUNC if truncate else 0), 0o600)
    try:
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        _, status, _ = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
    finally:
        os.close(out)
    code = os.waitstatus_to_exitcode(status)
    if code < 0:
        sys.exit(f"{argv[0]} was killed by signal {-code}")
    return seconds, code


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--size", type=int, default=512, help="corpus size in MiB (default 512)")
    parser.add_argument("--rounds", type=int, default=7, help="timed runs of each command (default 7)")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench"), help="where the corpus goes")
    parser.add_argument("--out", default="/dev/shm", help="RAM file system for the outputs")
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "release", "bin"),
                        help="folder holding linesift and make_corpus")
    args = parser.parse_args()

    os.makedirs(args.work, exist_ok=True)
    lf = os.path.join(args.work, f"log-{args.size}M.txt")
    crlf = os.path.join(args.work, f"log-{args.size}M-crlf.txt")
    subprocess.run([os.path.join(args.bin, "make_corpus"), str(args.size), lf, crlf], check=True)
    for path in (lf, crlf):  # into the page cache
        with open(path, "rb") as f:
            while f.read(1 << 20):
                pass

    linesift = os.path.join(args.bin, "linesift")
    rg = shutil.which("rg")
    # The bytes of the correct output of each workload, for the copy floor.
    output_size = {}
    programs = {
        "floor": lambda expr, path: ["dd", f"if={path}", "of=/dev/null", "bs=128K", "status=none"],
        "copy floor": lambda expr, path: ["sh", "-c", f"dd if='{path}' of=/dev/null bs=128K status=none && "
                                          f"head -c {output_size[expr]} /dev/zero"],
        "linesift": lambda expr, path: [linesift, expr, path],
        "grep -F": lambda expr, path: ["grep", "-F", "--", expr, path],
    }
    if rg:
        programs["rg -F"] = lambda expr, path: [rg, "--mmap", "-F", "--", expr, path]
        programs["rg --no-mmap -F"] = lambda expr, path: [rg, "--no-mmap", "-F", "--", expr, path]
    else:
        print("ripgrep (rg) not found: timing without it")
    workloads = [
        ("rare needle", RARE, lf),
        ("rare needle, CR LF", RARE, crlf),
        ("frequent word", WORD, lf),
        ("empty expr", "", lf),
        ("rare needle through a pipe", RARE, "pipe:" + lf),
    ]

    # cat and the reader each on a CPU of its own, where there are two.
    cpus = sorted(os.sched_getaffinity(0))
    pin = (f"taskset -c {cpus[-2]} ", f"taskset -c {cpus[-1]} ") if len(cpus) >= 2 else ("", "")

    def through_pipe(argv, path):
        """argv reading path, or reading cat's output through a pipe."""
        if not path.startswith("pipe:"):
            return argv
        quoted = " ".join("'" + a.replace("'", "'\\''") + "'" for a in argv).replace(path, "/dev/stdin")
        return ["sh", "-c", f"{pin[0]}cat '{path[5:]}' | {pin[1]}{quoted}"]

    plain = dict(programs)
    programs = {p: (lambda p: lambda expr, path: through_pipe(plain[p](expr, path), path))(p) for p in plain}

    out_dir = os.path.join(args.out, f"linesift-bench-{os.getpid()}")
    os.makedirs(out_dir)
    try:
        # Outputs must agree before any time counts: on CR LF text linesift
        # must give what grep gives on the LF text.
        failed = False
        for name, expr, path in workloads:
            mine = os.path.join(out_dir, "mine")
            theirs = os.path.join(out_dir, "theirs")
            run(programs["linesift"](expr, path), mine)
            run(programs["grep -F"](expr, lf), theirs)
            output_size[expr] = os.path.getsize(theirs)
            same = subprocess.run(["cmp", "-s", mine, theirs]).returncode == 0
            print(f"{name}: linesift {'matches' if same else 'DIFFERS FROM'} grep -F "
                  f"({os.path.getsize(mine)} bytes)")
            failed |= not same

        # Peak memory, from runs of their own: a child forked from this
        # script would count the script's memory as its own.
        peak = {p: None for p in programs}
        if os.path.exists("/usr/bin/time"):
            rss_file = os.path.join(out_dir, "rss")
            for name, expr, path in workloads:
                for program, argv in programs.items():
                    run(["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv(expr, path), os.path.join(out_dir, "out"))
                    with open(rss_file) as f:
                        kib = int(f.read().split()[-1])
                    peak[program] = max(peak[program] or 0, kib)

        timed_out = os.path.join(out_dir, "out")
        with open(timed_out, "wb") as f:
            os.posix_fallocate(f.fileno(), 0, os.path.getsize(crlf))
        times = {(w[0], p): [] for w in workloads for p in programs}
        for _ in range(args.rounds):
            for name, expr, path in workloads:
                for program, argv in programs.items():
                    seconds, _ = run(argv(expr, path), timed_out, truncate=False)
                    times[(name, program)].append(seconds)
    finally:
        shutil.rmtree(out_dir)

    size = os.path.getsize(lf) / (1 << 20)
    print(f"\n{size:.0f} MiB, median of {args.rounds} runs, seconds; "
          f"{os.cpu_count()} CPUs, {platform_name()}")
    columns = list(programs)
    print("| workload | " + " | ".join(columns)
          + " | linesift/rg | linesift/rg --no-mmap | linesift/grep | linesift/floor | linesift/copy floor |")
    print("|---" * (len(columns) + 6) + "|")
    for name, _, _ in workloads:
        med = {p: statistics.median(times[(name, p)]) for p in programs}
        ratio = lambda p: f"{med['linesift'] / med[p]:.2f}" if p in med else "-"
        print(f"| {name} | " + " | ".join(f"{med[p]:.3f}" for p in columns)
              + f" | {ratio('rg -F')} | {ratio('rg --no-mmap -F')} | {ratio('grep -F')} | {ratio('floor')}"
              + f" | {ratio('copy floor')} |")
    print("\npeak RSS: " + ", ".join(f"{p} {peak[p] / 1024:.1f} MiB" if peak[p] else f"{p} n/a" for p in columns))
    return 1 if failed else 0


def platform_name():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


if __name__ == "__main__":
    sys.exit(main())
