#!/usr/bin/env python3
"""Times linesift over the space of its inputs, against ripgrep.

Literals of 1, 2, 3, 8, 64, 65, 500 and 1023 bytes (the short ones held by
many lines, 64 and 65 by one, the long ones by none), the rare needle and
the empty expr; each on LF text, the same text with CR LF, and the LF text
with a NUL byte in one line of 50. Every cell is the median of its rounds,
programs taking turns, and is shown as its ratio to `rg --mmap -F -a` on the
same file; with --generic, a build of linesift with the plain scans (the
path of a processor without SIMD kernels) is timed too and shown as its
ratio to the SIMD build. A cell past its limit (linesift 1.5x of rg, the
plain scans 3x of SIMD) is marked, and the script then exits 1. Before any
time counts, linesift's output is checked against grep -F -a on the LF
text (for CR LF too, as linesift turns CR LF into LF) and against a plain
model on the text with NUL bytes.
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


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--size", type=int, default=64, help="corpus size in MiB (default 64)")
    parser.add_argument("--rounds", type=int, default=5, help="timed runs of each cell (default 5)")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-matrix"), help="where the corpus goes")
    parser.add_argument("--out", default="/dev/shm", help="RAM file system for the outputs")
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "release", "bin"),
                        help="where linesift and make_corpus are")
    parser.add_argument("--generic", action="store_true",
                        help="also build (in build/generic) and time linesift with the plain scans")
    args = parser.parse_args()

    rg = shutil.which("rg")
    if not rg:
        print("ripgrep (rg) not found: the matrix compares with it")
        return 1
    os.makedirs(args.work, exist_ok=True)
    lf = os.path.join(args.work, "lf.txt")
    crlf = os.path.join(args.work, "crlf.txt")
    nul = os.path.join(args.work, "nul.txt")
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
        os.unlink(path)
        with open(path, "wb") as f:
            f.write(content)

    programs = {"linesift": os.path.join(args.bin, "linesift")}
    if args.generic:
        build = os.path.join(ROOT, "build", "generic")
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DBUILD_TESTING=OFF", "-DLINESIFT_GENERIC_SCANS=ON"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "--target", "linesift"], check=True, stdout=subprocess.DEVNULL)
        programs["plain scans"] = os.path.join(build, "bin", "linesift")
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
                for program, binary in programs.items():
                    run([binary, expr, path], out)
                    with open(out, "rb") as f:
                        if f.read() != want:
                            print(f"{name}, {kind}: {program}'s output DIFFERS from the expected")
                            failed = True
        if failed:
            return 1

        argv = {p: (lambda b: lambda expr, path: [b, expr, path])(b) for p, b in programs.items()}
        argv["rg"] = lambda expr, path: [rg, "--mmap", "-F", "-a", "--", expr, path]
        times = {}
        for _ in range(args.rounds):
            for name, expr in cells:
                for kind, path in files:
                    for program, make in argv.items():
                        times.setdefault((name, kind, program), []).append(run(make(expr, path), out))
    finally:
        shutil.rmtree(out_dir)

    print(f"\n{os.path.getsize(lf) / (1 << 20):.0f} MiB, median of {args.rounds} runs; linesift/rg"
          + (", and plain scans/linesift" if args.generic else "")
          + f" (limits {RG_LIMIT}x and {GENERIC_LIMIT}x; * past the limit)")
    print("| literal | " + " | ".join(kind for kind, _ in files) + " |")
    print("|---" * (len(files) + 1) + "|")
    for name, _ in cells:
        row = []
        for kind, _ in files:
            med = {p: statistics.median(times[(name, kind, p)]) for p in argv}
            ratio = med["linesift"] / med["rg"]
            cell = f"{ratio:.2f}{'*' if ratio > RG_LIMIT else ''}"
            failed |= ratio > RG_LIMIT
            if "plain scans" in med:
                plain = med["plain scans"] / med["linesift"]
                cell += f" / {plain:.2f}{'*' if plain > GENERIC_LIMIT else ''}"
                failed |= plain > GENERIC_LIMIT
            row.append(f"{cell} ({med['linesift'] * 1000:.0f} ms)")
        print(f"| {name} | " + " | ".join(row) + " |")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
