#!/usr/bin/env python3
"""Times linesift on texts made to defeat a filter-and-verify search.

Each family is a text of --size MiB and one or more literals on it:

- lines of 999 '#' with literals of 3, 16, 64, 300 and 1023 bytes, each
  all '#' but an 'X' at the end (a filter on any byte but the last passes
  everywhere; the 1023-byte one cannot fit a line);
- lines of 1023 'a' then 'b' with 600 'a' then 'b' (the 'b' begins the
  line's second chunk, so nothing is found), and lines of 1021 'a' then
  'b', one chunk each, where every line holds it;
- lines of 'abab...' with 'ab' * 31 + 'ac';
- near misses: lines holding a literal of 16 or 64 bytes with its first,
  middle or last byte changed, and one line in 1000 holding the literal;
- random {a, b} text with random {a, b} literals of 20 bytes (a few
  occurrences) and 64 bytes (none);
- lines of one byte repeated (a letter, a space, a digit, 0xE9), literal
  31 of that byte and another;
- literals holding CR, LF or 0x1A: CR on empty LF lines, 'a' CR on lines
  of 'a', CR on empty CR LF lines and on the CR LF log, 'ue' LF on the LF
  and the CR LF log, and 'timeout' 0x1A on the LF log;
- tiny lines: empty lines with the empty expr and with 'a', lines of one
  letter with the empty expr and with 'e', and the log with a NUL in every
  line (at its start in one of 8) with the empty expr.

Every output is first checked, for every build, against a model of
linesift's semantics (model below; the status too where the count is below
the 254 at which it is capped), and where the text has no CR, NUL or 0x1A
the model is checked against `grep -F -a` (through `fold -b -w 1023` where a
line is longer than a chunk, comparing the chunks copied and their bytes
less the line ends). A few small texts built around the cuts are checked
against outputs worked out by hand, through the model and every build.

rg has no CR LF translation and no 0x1A end: it is given the same literal
on the text linesift searches after its translation (the LF twin of a CR LF
text, the same file otherwise), so that both find the same lines; a literal
holding LF is searched with -U, and one that is not UTF-8 as a regex of
escaped bytes. Its output is not checked.

The builds, their limits, Wine's start taken off each run and the tables'
ms are as in matrix.py (--generic, --windows, --windows-i686). Rounds are
interleaved, programs taking turns, and every cell is the median of its
rounds; a cell whose programs take longer than --cell-seconds together for
all the rounds gets fewer (at least 3), so that a slow cell does not set
the run's length. Exits 1 if any output differs or any
cell is past its limit.
"""

import argparse
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

import matrix

CHUNK = 1023
# The empty expr's chunks are counted in blocks that end after an LF, as
# lines never span two of them.
BLOCK = 1 << 20
STATUS_CAP = 254


def translate(raw):
    """The text linesift searches: up to the first 0x1A, each CR LF an LF."""
    end = raw.find(b"\x1a")
    if end >= 0:
        raw = raw[:end]
    return raw.replace(b"\r\n", b"\n")


def lines_of(text):
    """The text's lines, each with its LF (the last one may have none)."""
    lines = text.split(b"\n")
    last = lines.pop()
    return [line + b"\n" for line in lines] + ([last] if last else [])


def chunks_copied(lines, expr):
    """(output, count) of whole lines, one chunk at a time."""
    copied = []
    for line in lines:
        for start in range(0, len(line), CHUNK):
            held = line[start:start + CHUNK].split(b"\0", 1)[0]
            # An empty expr is in every held part, but a chunk that begins
            # with NUL holds nothing.
            if held and expr in held:
                copied.append(held)
    return b"".join(copied), len(copied)


def every_chunk(text):
    """(output, count) of the empty expr."""
    copied = []
    count = 0
    pos = 0
    while pos < len(text):
        end = text.find(b"\n", pos + BLOCK)
        end = len(text) if end < 0 else end + 1
        block = text[pos:end]
        pos = end
        if b"\0" in block:
            block, n = chunks_copied(lines_of(block), b"")
        else:
            # Every chunk is copied whole: only the count needs the lines.
            lines = block.split(b"\n")
            last = lines.pop()
            n = len(lines) + (1 if last else 0)
            if max(map(len, lines), default=0) >= CHUNK or len(last) > CHUNK:
                n = sum(len(line) // CHUNK + 1 for line in lines) + ((len(last) - 1) // CHUNK + 1 if last else 0)
        copied.append(block)
        count += n
    return b"".join(copied), count


def model(raw, expr, by_chunks=False):
    """(output, count) of linesift EXPR on a file of raw bytes.

    Only the lines holding expr are cut into chunks, unless by_chunks: a
    chunk is part of its line, so a line without expr copies nothing.
    """
    text = translate(raw)
    if by_chunks:
        return chunks_copied(lines_of(text), expr)
    if not expr:
        return every_chunk(text)
    if b"\n" in expr[:-1]:
        return b"", 0  # an LF ends its chunk
    copied = []
    count = 0
    pos = 0
    while (at := text.find(expr, pos)) >= 0:
        start = text.rfind(b"\n", pos, at) + 1 or pos
        end = text.find(b"\n", at)
        end = len(text) if end < 0 else end + 1
        line = text[start:end]
        if len(line) <= CHUNK and b"\0" not in line:
            copied.append(line)
            count += 1
        else:
            line, n = chunks_copied([line], expr)
            copied.append(line)
            count += n
        pos = end
    return b"".join(copied), count


def has_long_line(text):
    """Whether a line of text has 1023 bytes or more before its LF."""
    # Such a line holds one of any row of 512-byte windows that starts before
    # it: only windows without an LF need a look at their line.
    at = 0
    while at < len(text):
        if text.find(b"\n", at, at + 512) >= 0:
            at += 512
            continue
        end = text.find(b"\n", at)
        end = len(text) if end < 0 else end
        if end - (text.rfind(b"\n", 0, at) + 1) >= CHUNK:
            return True
        at = end + 1
    return False


# Small texts around the cuts, each with what linesift copies from it,
# worked out by hand: (what it shows, text, expr, output, count).
HAND_CASES = [
    ("CR LF becomes LF", b"ab\r\ncd\r\n", b"b", b"ab\n", 1),
    ("a lone CR stays", b"a\rb\n", b"\r", b"a\rb\n", 1),
    ("CR CR LF leaves one CR", b"\r\r\n", b"\r", b"\r\n", 1),
    ("0x1A ends the text", b"ab\n\x1acd ab\n", b"ab", b"ab\n", 1),
    ("a CR before 0x1A is lone", b"ab\r\x1a\n", b"\r", b"ab\r", 1),
    ("CR LF whose CR is the 1023rd byte", b"#" * 1022 + b"\r\nx\n", b"#\n", b"#" * 1022 + b"\n", 1),
    ("CR LF just past the cut", b"#" * 1023 + b"\r\n", b"#\n", b"", 0),
    ("the LF after a full chunk", b"#" * 1023 + b"\r\n", b"\n", b"\n", 1),
    ("a lone CR at the cut", b"#" * 1022 + b"\rx\n", b"\r", b"#" * 1022 + b"\r", 1),
    ("a literal ending at the cut", b"a" * 1020 + b"XYZW\n", b"XYZ", b"a" * 1020 + b"XYZ", 1),
    ("a literal across the cut", b"a" * 1020 + b"XYZW\n", b"YZW", b"", 0),
    ("every piece of a long line", b"a" * 2046 + b"\n", b"", b"a" * 2046 + b"\n", 3),
    ("a NUL ends what is tested", b"ab\0cd\n", b"cd", b"", 0),
    ("the empty expr and a NUL", b"ab\0cd\n\0ef\n", b"", b"ab", 1),
    ("a NUL after the cut", b"a" * 1023 + b"\0b\n", b"", b"a" * 1023, 1),
    ("empty lines", b"\n\n", b"", b"\n\n", 2),
    ("no LF at the end", b"ab\ncd", b"c", b"cd", 1),
    ("a literal ending in LF", b"que\nq\n", b"ue\n", b"que\n", 1),
    ("an LF inside a literal", b"a\nb\n", b"a\nb", b"", 0),
]


def check_model():
    """The model, both its ways, against the hand-worked cases, and its two ways on random texts."""
    wrong = []
    for what, raw, expr, output, count in HAND_CASES:
        for by_chunks in (False, True):
            if model(raw, expr, by_chunks) != (output, count):
                wrong.append(f"{what} ({'by chunks' if by_chunks else 'by lines'})")
    rng = random.Random(4)
    for _ in range(300):
        # Few LFs, so that lines are cut; the literal from the text, or from
        # its bytes.
        raw = bytes(rng.choice(b"aaaaab\r\r\0" + b"\n" * rng.randrange(2) + b"\x1a" * (rng.randrange(8) == 0))
                    for _ in range(rng.randrange(4000)))
        at = rng.randrange(len(raw) + 1)
        for expr in (raw[at:at + rng.randrange(1, 9)].split(b"\0")[0], bytes(rng.choices(b"ab\r\n", k=3)), b""):
            if model(raw, expr) != model(raw, expr, by_chunks=True):
                wrong.append(f"random text {raw[:40]!r}..., expr {expr!r} (by lines and by chunks differ)")
    return wrong


def grep_disagrees(path, expr, output, count, long_lines, ends_in_lf):
    """Why the model's answer is not grep -F -a's on a text without CR, NUL or 0x1A.

    "" where it is, None where grep cannot say: grep takes an LF in expr
    for two patterns, and a line of 1023 bytes has one more chunk than its
    pieces folded.
    """
    if b"\n" in expr or (long_lines and not expr):
        return None
    env = dict(os.environ, LC_ALL="C")
    if long_lines:
        fold = subprocess.Popen(["fold", "-b", "-w", str(CHUNK), path], stdout=subprocess.PIPE)
        grep = subprocess.run(["grep", "-F", "-a", "--", expr], stdin=fold.stdout, stdout=subprocess.PIPE,
                              env=env).stdout
        fold.stdout.close()
        fold.wait()
    else:
        grep = subprocess.run(["grep", "-F", "-a", "--", expr, path], stdout=subprocess.PIPE, env=env).stdout
    if not long_lines and ends_in_lf:
        return "" if grep == output else "grep -F -a copies other bytes"
    lines = grep.count(b"\n")
    if lines != count:
        return f"grep -F -a copies {lines} lines, the model {count} chunks"
    if grep.replace(b"\n", b"") != output.replace(b"\n", b""):
        return "grep -F -a copies other bytes"
    return ""


def rg_argv(rg, expr, path):
    """rg's search for expr in path (given the translated text)."""
    argv = [rg, "--mmap", "-a"] + (["-U"] if b"\n" in expr else [])
    try:
        expr.decode("utf-8")
        return argv + ["-F", "--", expr, path]
    except UnicodeDecodeError:
        # rg takes a literal only as UTF-8: the same bytes, escaped.
        return argv + ["--", "(?-u)" + "".join(f"\\x{b:02X}" for b in expr), path]


def repeated(line, size):
    return line * max(1, size // len(line))


def near_miss_text(literal, at, size):
    changed = literal[:at] + bytes([literal[at] ^ 1]) + literal[at + 1:]
    line = (changed + b" ") * max(1, 600 // (len(literal) + 1))
    block = (line[:-1] + b"\n") * 999 + b"id=1 " + literal + b"\n"
    return repeated(block, size)


def ab_text(size):
    # Random bytes, a few in 256 turned into LF and the others into 'a' or 'b'.
    table = bytes(b"\n"[0] if i < 4 else b"ab"[i & 1] for i in range(256))
    return random.Random(1).randbytes(size).translate(table) + b"\n"


def one_byte_lines(size):
    table = bytes(ord("a") + i % 26 for i in range(256))
    text = bytearray(size // 2 * 2)
    text[0::2] = random.Random(2).randbytes(size // 2).translate(table)
    text[1::2] = b"\n" * (size // 2)
    return bytes(text)


def with_nul_lines(log):
    lines = log.split(b"\n")
    for i, line in enumerate(lines[:-1]):
        at = 0 if i % 8 == 0 else i * 37 % len(line)
        lines[i] = line[:at] + b"\0" + line[at + 1:]
    return b"\n".join(lines)


def families(size, log, crlf_log):
    """[(text's name, text bytes as a thunk, [(literal's name, expr)])]."""
    rng = random.Random(3)
    ab = [bytes(rng.choice(b"ab") for _ in range(n)) for n in (20, 64)]
    l16 = b"status=404 cache"
    l64 = b"path=/api/v1/items user=alice status=200 bytes=4096 region=eu db"
    assert len(l16) == 16 and len(l64) == 64
    hashes = [(f"{n} bytes", b"#" * (n - 1) + b"X") for n in (3, 16, 64, 300, 1023)]
    texts = [
        ("999 '#'", lambda: repeated(b"#" * 999 + b"\n", size), hashes),
        ("1023 'a' 'b'", lambda: repeated(b"a" * 1023 + b"b\n", size), [("600 'a' 'b'", b"a" * 600 + b"b")]),
        ("1021 'a' 'b'", lambda: repeated(b"a" * 1021 + b"b\n", size), [("600 'a' 'b'", b"a" * 600 + b"b")]),
        ("'abab...'", lambda: repeated(b"ab" * 500 + b"\n", size), [("'ab' * 31 'ac'", b"ab" * 31 + b"ac")]),
    ]
    for literal in (l16, l64):
        for where, at in (("first", 0), ("middle", len(literal) // 2), ("last", len(literal) - 1)):
            texts.append((f"{len(literal)} bytes, {where} changed",
                          (lambda literal, at: lambda: near_miss_text(literal, at, size))(literal, at),
                          [(f"{len(literal)} bytes", literal)]))
    texts.append(("random {a,b}", lambda: ab_text(size), [("20 random {a,b}", ab[0]), ("64 random {a,b}", ab[1])]))
    for what, byte in (("letter", b"x"), ("space", b" "), ("digit", b"7"), ("0xE9", b"\xe9")):
        other = b"y" if byte == b"x" else b"x"
        texts.append((f"runs of a {what}", (lambda byte: lambda: repeated(byte * 1000 + b"\n", size))(byte),
                      [("31 of it, another", byte * 31 + other)]))
    texts += [
        ("empty LF lines", lambda: b"\n" * size, [("CR", b"\r"), ("empty expr", b""), ("'a'", b"a")]),
        ("lines 'a'", lambda: b"a\n" * (size // 2), [("'a' CR", b"a\r")]),
        ("empty CR LF lines", lambda: b"\r\n" * (size // 2), [("CR", b"\r")]),
        ("LF log", lambda: log, [("'ue' LF", b"ue\n"), ("'timeout' 0x1A", b"timeout\x1a")]),
        ("CR LF log", lambda: crlf_log, [("CR", b"\r"), ("'ue' LF", b"ue\n")]),
        ("lines of 1 letter", lambda: one_byte_lines(size), [("empty expr", b""), ("'e'", b"e")]),
        ("NUL in every line", lambda: with_nul_lines(log), [("empty expr", b"")]),
    ]
    return texts


def write(path, content):
    # Written whole, in one write, so that every text meets the programs in
    # the same page-cache state.
    if os.path.exists(path):
        os.unlink(path)
    with open(path, "wb") as f:
        f.write(content)


def output_differs(build, expr, path, output, count, out_path):
    """What is wrong with build's run of expr on path, or None; output and count as the model has them."""
    with open(out_path, "wb") as out:
        status = subprocess.run(build.argv + [expr, path], stdout=out, stderr=subprocess.DEVNULL).returncode
    with open(out_path, "rb") as f:
        got = f.read()
    if got != (output.replace(b"\n", b"\r\n") if build.crlf_output else output):
        return f"{build.name}'s output DIFFERS from the model's ({len(got)} bytes, not {len(output)})"
    if count < STATUS_CAP and status != count:
        return f"{build.name}'s status is {status}, not {count}"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size", type=int, default=64, help="size of each text in MiB (default 64)")
    parser.add_argument("--rounds", type=int, default=15, help="timed runs of each cell (default 15)")
    parser.add_argument("--cell-seconds", type=float, default=3.0,
                        help="time past which a cell's rounds are cut, at least 3 kept (default 3)")
    parser.add_argument("--work", default=os.path.join(matrix.ROOT, "build", "bench-adversary"),
                        help="where the texts go")
    parser.add_argument("--out", default="/dev/shm", help="RAM file system for the outputs")
    matrix.add_build_options(parser)
    args = parser.parse_args()
    began = time.perf_counter()

    wrong = check_model()
    if wrong:
        print("the model is wrong on: " + ", ".join(wrong))
        return 1
    rg = shutil.which("rg")
    if not rg:
        print("ripgrep (rg) not found: the adversary compares with it")
        return 1
    os.makedirs(args.work, exist_ok=True)
    size = args.size << 20
    lf = os.path.join(args.work, "log.txt")
    crlf = os.path.join(args.work, "log-crlf.txt")
    subprocess.run([os.path.join(args.bin, "make_corpus"), str(args.size), lf, crlf], check=True)
    with open(lf, "rb") as f:
        log = f.read()
    with open(crlf, "rb") as f:
        crlf_log = f.read()
    builds = matrix.builds_to_time(args)

    out_dir = os.path.join(args.out, f"linesift-adversary-{os.getpid()}")
    os.makedirs(out_dir)
    out = os.path.join(out_dir, "out")
    failed = False
    cells = []  # (text's name, literal's name, expr, path, rg's path)
    grep_checked = 0
    try:
        for i, (what, raw, expr, output, count) in enumerate(HAND_CASES):
            path = os.path.join(args.work, f"hand-{i}.txt")
            write(path, raw)
            for build in builds:
                why = output_differs(build, expr, path, output, count, out)
                if why:
                    print(f"{what}: {why}")
                    failed = True
        for n, (name, make, literals) in enumerate(families(size, log, crlf_log)):
            raw = make()
            path = os.path.join(args.work, f"text-{n}.txt")
            write(path, raw)
            searched = translate(raw)
            rg_path = path
            if searched != raw:
                rg_path = os.path.join(args.work, f"text-{n}-translated.txt")
                write(rg_path, searched)
            del searched
            plain = b"\r" not in raw and b"\0" not in raw and b"\x1a" not in raw
            long_lines = plain and has_long_line(raw)
            for literal, expr in literals:
                output, count = model(raw, expr)
                why = grep_disagrees(path, expr, output, count, long_lines, raw.endswith(b"\n")) if plain else None
                grep_checked += why is not None
                if why:
                    print(f"{name}, {literal}: the model is not grep's: {why}")
                    failed = True
                for build in builds:
                    why = output_differs(build, expr, path, output, count, out)
                    if why:
                        print(f"{name}, {literal}: {why}")
                        failed = True
                cells.append((name, literal, expr, path, rg_path))
            del raw
        print(f"texts written and outputs checked in {time.perf_counter() - began:.0f} s; "
              f"the model checked against grep on {grep_checked} of {len(cells)} cells")
        if failed:
            return 1

        argv = {b.name: (lambda b: lambda expr, path, rg_path: b.argv + [expr, path])(b) for b in builds}
        argv["rg"] = lambda expr, path, rg_path: rg_argv(rg, expr, rg_path)
        start_cost = {b.name: b.start_cost for b in builds if b.start_cost}
        times = {}
        starts = {}
        rounds = {}
        for round_number in range(args.rounds):
            for name, literal, expr, path, rg_path in cells:
                if round_number >= rounds.get((name, literal), args.rounds):
                    continue
                spent = 0.0
                for program, make in argv.items():
                    seconds, start = matrix.timed_run(make(expr, path, rg_path), start_cost.get(program), out)
                    spent += seconds + start
                    if program in start_cost:
                        starts.setdefault(program, []).append(start)
                    times.setdefault((name, literal, program), []).append(seconds)
                if round_number == 0:
                    rounds[(name, literal)] = min(args.rounds, max(3, math.ceil(args.cell_seconds / spent)))
    finally:
        shutil.rmtree(out_dir)

    print(f"\n{args.size} MiB texts, median of {args.rounds} runs (fewer where marked); * past the limit; "
          f"{time.perf_counter() - began:.0f} s in all")
    for program, start in starts.items():
        print(f"{program}: Wine's start (median {statistics.median(start) * 1000:.0f} ms), run just before each "
              "run of a cell, is taken off it")
    for build in builds:
        for reference, limit in build.against:
            print(f"\n{build.name} / {reference} (limit {limit}x; ms: {build.name}'s time)")
            print("| text | literal | ratio (ms) |")
            print("|---|---|---|")
            for name, literal, *_ in cells:
                mine = statistics.median(times[(name, literal, build.name)])
                theirs = statistics.median(times[(name, literal, reference)])
                text, past = matrix.ratio_cell(mine, theirs, limit, build.name in starts, reference in starts)
                failed |= past
                fewer = rounds[(name, literal)]
                print(f"| {name} | {literal} | {text}{f' ({fewer} runs)' if fewer < args.rounds else ''} |")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
