#!/usr/bin/env python3
"""Times linesift over the space of its inputs and of its builds.

Literals of 1, 2, 3, 8, 64, 65, 500 and 1023 bytes (the short ones held by
many lines, 64 and 65 by one, the long ones by none), the rare needle and
the empty expr; each on LF text, the same text with CR LF, and the LF text
with a NUL byte in one line of 50. Every cell is the median of its rounds,
programs taking turns. The builds and what each is shown against:

- linesift (this machine's build): against `rg --mmap -F -a`, limit 1.5x;
- --generic, linesift with the plain scans (the path of a processor
  without SIMD kernels), built in build/generic: against linesift, 3x;
- --windows and --windows-i686, the Windows programs of those build trees
  under Wine, less Wine's start (each run less a run just before it that
  prints the usage only), both builds and their Wine servers on one CPU: against
  linesift, 2x; the i686 build also against the x64 one, 1.5x;
- --arm64, the aarch64 build under qemu: each cell against the same
  build's rare needle on the same text, beside the same ratio of linesift
  here. qemu's times are the emulator's, so only the shape counts: no
  limit.

A cell past its limit is marked, and the script then exits 1; so is a
cell of a Windows build that comes within a millisecond of Wine's start,
which is then not measured. Before any
time counts, every build's output is checked against grep -F -a on the LF
text (for CR LF too, as linesift turns CR LF into LF; with CR LF line ends
for the Windows programs) and against a plain model on the text with NUL
bytes.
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

RG_LIMIT = 1.5
GENERIC_LIMIT = 3.0
WINDOWS_LIMIT = 2.0
I686_LIMIT = 1.5


def run(argv, out_path):
    with open(out_path, "wb") as out:
        start = time.perf_counter()
        subprocess.run(argv, stdout=out, stderr=subprocess.DEVNULL)
        return time.perf_counter() - start


def literals(text):
    """The literals, by length, taken from the text where they are meant to occur."""
    line = next(l for l in text.split(b"\n") if len(l) > 100)
    return [
        ("1 byte", b"e"),
        ("2 bytes", b"ue"),
        ("3 bytes", b"hit"),
        ("8 bytes", b" timeout"),
        ("64 bytes", line[:64]),
        ("65 bytes", line[1:66]),
        ("500 bytes", (b"timeout " * 63)[:500]),
        ("1023 bytes", (b"status=200 " * 94)[:1023]),
        ("rare needle", b"7f3a9c1e-dead-beef"),
        ("empty expr", b""),
    ]


def model_output(text, expr):
    """What linesift copies from LF text whose lines are all shorter than a chunk."""
    out = []
    for line in text.split(b"\n")[:-1] if text.endswith(b"\n") else text.split(b"\n"):
        if len(line) >= 1023:
            raise ValueError("the model takes lines shorter than a chunk")
        held = line.split(b"\0", 1)[0]
        if (expr == b"" and (held or b"\0" not in line)) or (expr != b"" and expr in held):
            out.append(held if b"\0" in line else line + b"\n")
    return b"".join(out)


def timed_run(argv, start_cost, out_path):
    """(seconds, start): a run's time, less start, the time of a run of start_cost just before it."""
    # Wine's start taken once a round, apart from the cells, varies by more
    # than a small cell takes: each run is paired with a start just before
    # it, and the cell is the median of the differences.
    start = run(start_cost, out_path) if start_cost else 0.0
    return run(argv, out_path) - start, start


def ratio_cell(mine, theirs, limit, mine_less_start, theirs_less_start):
    """(text, past its limit) of a table's cell, mine over theirs, with mine's time."""
    if (mine_less_start and mine <= 0.001) or (theirs_less_start and theirs <= 0.001):
        # Within a millisecond of Wine's start: not measured.
        return f"unmeasured* ({mine * 1000:.0f} ms)", True
    ratio = mine / theirs
    return f"{ratio:.2f}{'*' if ratio > limit else ''} ({mine * 1000:.0f} ms)", ratio > limit


class Build:
    def __init__(self, name, argv, crlf_output=False, start_cost=None, against=(), relative=False):
        self.name = name
        self.argv = argv  # the command before expr and file
        self.crlf_output = crlf_output
        self.start_cost = start_cost  # argv of a run whose time is the build's start, taken off every cell
        self.against = against  # (reference program, limit) pairs
        self.relative = relative  # shown against its own rare needle, with no limit


def windows_build(name, tree, against, cpu):
    wine = os.path.join(tree, "wine.sh")
    program = os.path.join(tree, "bin", "linesift.exe")
    if not os.access(wine, os.X_OK) or not os.path.exists(program):
        raise SystemExit(f"{tree}: no Windows linesift under Wine there (build it with its preset first)")
    # A Wine program waits on Wine's server hundreds of times as it starts.
    # On a virtual machine a wakeup on another CPU can take far longer than
    # the request, and the start then varies several times over: the server
    # (started anew) and every program of the build run on one CPU.
    # Stopping the server ends any program of the tree under Wine: the
    # matrix is for a quiet machine.
    subprocess.run([wine, "--stop"], check=True)
    if not shutil.which("taskset"):
        print(f"{name}: no taskset, so Wine's server and programs run on any CPU, and Wine's start varies")
        return Build(name, [wine, program], crlf_output=True, start_cost=[wine, program], against=against)
    pinned = ["taskset", "-c", str(cpu), wine, program]
    return Build(name, pinned, crlf_output=True, start_cost=pinned, against=against)


def builds_to_time(args):
    """linesift and the builds that args ask for, each with what it is shown against."""
    builds = [Build("linesift", [os.path.join(args.bin, "linesift")], against=(("rg", RG_LIMIT),))]
    if args.generic:
        build = os.path.join(ROOT, "build", "generic")
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DBUILD_TESTING=OFF", "-DLINESIFT_GENERIC_SCANS=ON"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "--target", "linesift"], check=True, stdout=subprocess.DEVNULL)
        builds.append(Build("plain scans", [os.path.join(build, "bin", "linesift")],
                            against=(("linesift", GENERIC_LIMIT),)))
    # Both Windows builds on the same CPU, as they are compared.
    cpu = max(os.sched_getaffinity(0))
    if args.windows:
        builds.append(windows_build("Windows x64", args.windows, (("linesift", WINDOWS_LIMIT),), cpu))
    if args.windows_i686:
        against = (("linesift", WINDOWS_LIMIT),) + ((("Windows x64", I686_LIMIT),) if args.windows else ())
        builds.append(windows_build("Windows i686", args.windows_i686, against, cpu))
    return builds


def add_build_options(parser):
    """The options that choose the builds, as builds_to_time reads them."""
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "release", "bin"),
                        help="where linesift and make_corpus are")
    parser.add_argument("--generic", action="store_true",
                        help="also build (in build/generic) and time linesift with the plain scans")
    parser.add_argument("--windows", metavar="TREE", nargs="?", const=os.path.join(ROOT, "build", "windows"),
                        help="also time the x64 Windows build of TREE (default build/windows) under Wine")
    parser.add_argument("--windows-i686", metavar="TREE", nargs="?",
                        const=os.path.join(ROOT, "build", "windows-i686"),
                        help="also time the i686 Windows build of TREE (default build/windows-i686) under Wine")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--size", type=int, default=64, help="corpus size in MiB (default 64)")
    # A small Windows cell is the difference of two far larger times that
    # each vary by a good part of it: few rounds put cells of the same code
    # well apart (bench/README.md).
    parser.add_argument("--rounds", type=int, default=15, help="timed runs of each cell (default 15)")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-matrix"), help="where the corpus goes")
    parser.add_argument("--out", default="/dev/shm", help="RAM file system for the outputs")
    add_build_options(parser)
    parser.add_argument("--arm64", metavar="TREE", nargs="?", const=os.path.join(ROOT, "build", "arm64"),
                        help="also time the aarch64 build of TREE (default build/arm64) under qemu-aarch64")
    args = parser.parse_args()

    rg = shutil.which("rg")
    if not rg:
        print("ripgrep (rg) not found: the matrix compares with it")
        return 1
    os.makedirs(args.work, exist_ok=True)
    lf = os.path.join(args.work, "lf.txt")
    crlf = os.path.join(args.work, "crlf.txt")
    # Not "nul.txt": Windows takes that name for its null device.
    nul = os.path.join(args.work, "with-nul.txt")
    subprocess.run([os.path.join(args.bin, "make_corpus"), str(args.size), lf, crlf], check=True)
    with open(lf, "rb") as f:
        text = f.read()
    lines = text.split(b"\n")
    for i in range(0, len(lines), 50):
        if len(lines[i]) > 30:
            lines[i] = lines[i][:30] + b"\0" + lines[i][31:]
    with_nul = b"\n".join(lines)
    with open(crlf, "rb") as f:
        crlf_text = f.read()
    # Each written whole, in one write, so that all three meet the programs
    # in the same page-cache state (it depends on how a file was written).
    for path, content in ((lf, text), (crlf, crlf_text), (nul, with_nul)):
        if os.path.exists(path):
            os.unlink(path)
        with open(path, "wb") as f:
            f.write(content)

    builds = builds_to_time(args)
    if args.arm64:
        program = os.path.join(args.arm64, "bin", "linesift")
        qemu = shutil.which("qemu-aarch64")
        if not qemu or not os.path.exists(program):
            print(f"--arm64 needs qemu-aarch64 and {program}")
            return 1
        builds.append(Build("arm64 under qemu", [qemu, "-L", "/usr/aarch64-linux-gnu", program], relative=True))
    files = [("LF", lf), ("CR LF", crlf), ("NUL bytes", nul)]
    cells = literals(text)

    out_dir = os.path.join(args.out, f"linesift-matrix-{os.getpid()}")
    os.makedirs(out_dir)
    out = os.path.join(out_dir, "out")
    failed = False
    try:
        for name, expr in cells:
            expected = subprocess.run(["grep", "-F", "-a", "--", expr, lf], stdout=subprocess.PIPE).stdout
            for kind, path in files:
                want = model_output(with_nul, expr) if path == nul else expected
                for build in builds:
                    run(build.argv + [expr, path], out)
                    with open(out, "rb") as f:
                        if f.read() != (want.replace(b"\n", b"\r\n") if build.crlf_output else want):
                            print(f"{name}, {kind}: {build.name}'s output DIFFERS from the expected")
                            failed = True
        if failed:
            return 1

        argv = {b.name: (lambda b: lambda expr, path: b.argv + [expr, path])(b) for b in builds}
        argv["rg"] = lambda expr, path: [rg, "--mmap", "-F", "-a", "--", expr, path]
        start_cost = {b.name: b.start_cost for b in builds if b.start_cost}
        times = {}
        starts = {}
        for _ in range(args.rounds):
            for name, expr in cells:
                for kind, path in files:
                    for program, make in argv.items():
                        seconds, start = timed_run(make(expr, path), start_cost.get(program), out)
                        if program in start_cost:
                            starts.setdefault(program, []).append(start)
                        times.setdefault((name, kind, program), []).append(seconds)
    finally:
        shutil.rmtree(out_dir)

    def median(name, kind, program):
        return statistics.median(times[(name, kind, program)])

    print(f"\n{os.path.getsize(lf) / (1 << 20):.0f} MiB, median of {args.rounds} runs; * past the limit")
    for program, start in starts.items():
        print(f"{program}: Wine's start (median {statistics.median(start) * 1000:.0f} ms), run just before each "
              "run of a cell, is taken off it")
    rare = "rare needle"
    for build in builds:
        comparisons = [(reference, limit) for reference, limit in build.against]
        if build.relative:
            comparisons = [(None, None)]
        for reference, limit in comparisons:
            if reference is None:
                print(f"\n{build.name}: each cell over the same build's rare needle on that text, "
                      "then the same for linesift here (ms: the build's own time)")
            else:
                print(f"\n{build.name} / {reference} (limit {limit}x; ms: {build.name}'s time)")
            print("| literal | " + " | ".join(kind for kind, _ in files) + " |")
            print("|---" * (len(files) + 1) + "|")
            for name, _ in cells:
                row = []
                for kind, _ in files:
                    mine = median(name, kind, build.name)
                    if reference is None:
                        ratio = mine / median(rare, kind, build.name)
                        native = median(name, kind, "linesift") / median(rare, kind, "linesift")
                        row.append(f"{ratio:.1f} / {native:.1f} ({mine * 1000:.0f} ms)")
                        continue
                    text, past = ratio_cell(mine, median(name, kind, reference), limit,
                                            build.name in starts, reference in starts)
                    failed |= past
                    row.append(text)
                print(f"| {name} | " + " | ".join(row) + " |")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
