#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks every date that the release files store.

    release_dates.py SECONDS CHANGELOG_DATE FILE...

For a .deb: the ar members', the control and data archives' members' and
their gzip headers' times, and those of every gzipped file in the data
archive, are SECONDS (a gzip header's may be 0, no time); the changelog's
entry ends with CHANGELOG_DATE. For a .zip: each entry is dated SECONDS
(UTC, to the 2 s a zip date holds) and has no extra field, which would
hold other times or the builder's user; each .exe's PE header has a link
time of 0. Prints what it checked, or each date that is not so, and exits
non-zero then.
"""

import gzip
import io
import struct
import sys
import tarfile
import time
import zipfile

failures = []


def fail(message):
    failures.append(message)
    print("release_dates: " + message, file=sys.stderr)


def check_gzip_header(name, data, seconds):
    if data[:2] != b"\x1f\x8b":
        return False
    mtime = struct.unpack("<I", data[4:8])[0]
    if mtime not in (0, seconds):
        fail(f"{name}: gzip header time {mtime}")
    return True


def ar_members(name, data):
    if data[:8] != b"!<arch>\n":
        fail(f"{name}: not an ar archive")
        return
    offset = 8
    while offset < len(data):
        header = data[offset:offset + 60]
        member = header[:16].decode().rstrip().rstrip("/")
        mtime = int(header[16:28].decode().strip())
        size = int(header[48:58].decode().strip())
        yield member, mtime, data[offset + 60:offset + 60 + size]
        offset += 60 + size + size % 2


def check_tar(name, data, seconds, changelog_date):
    """Returns whether the archive holds the changelog."""
    changelog = False
    check_gzip_header(name, data, seconds)
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        for member in archive.getmembers():
            if member.mtime != seconds:
                fail(f"{name}: {member.name} dated {member.mtime}")
            if not member.isfile():
                continue
            contents = archive.extractfile(member).read()
            if check_gzip_header(f"{name}: {member.name}", contents, seconds) \
                    and member.name.endswith("/changelog.gz"):
                changelog = True
                last = gzip.decompress(contents).decode().rstrip("\n").splitlines()[-1]
                if not last.endswith("  " + changelog_date):
                    fail(f"{member.name}: the entry ends \"{last}\", not with {changelog_date}")
    return changelog


def check_deb(name, data, seconds, changelog_date):
    members = list(ar_members(name, data))
    changelog = False
    for member, mtime, contents in members:
        if mtime != seconds:
            fail(f"{name}: ar member {member} dated {mtime}")
        if member.startswith(("control.tar", "data.tar")):
            changelog |= check_tar(f"{name}: {member}", contents, seconds, changelog_date)
    if not changelog:
        fail(f"{name}: no changelog.gz")
    return f"{len(members)} ar members"


def pe_link_time(data):
    header = struct.unpack("<I", data[0x3c:0x40])[0]
    if data[header:header + 4] != b"PE\0\0":
        return None
    return struct.unpack("<I", data[header + 8:header + 12])[0]


def check_zip(name, data, seconds):
    date = time.gmtime(seconds)[:6]
    date = date[:5] + (date[5] // 2 * 2,)
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        infos = archive.infolist()
        programs = [info for info in infos if info.filename.endswith(".exe")]
        if not programs:
            fail(f"{name}: no .exe")
        for info in infos:
            if info.date_time != date:
                fail(f"{name}: {info.filename} dated {info.date_time}, not {date}")
            if info.extra:
                fail(f"{name}: {info.filename} has extra fields {info.extra.hex()}")
            if info.filename.endswith(".exe"):
                link_time = pe_link_time(archive.read(info))
                if link_time != 0:
                    fail(f"{name}: {info.filename}: PE link time {link_time}")
        # The local headers' extra fields, which infolist() does not show.
        for info in infos:
            extra_length = struct.unpack("<H", data[info.header_offset + 28:info.header_offset + 30])[0]
            if extra_length:
                fail(f"{name}: {info.filename} has {extra_length} bytes of local extra fields")
    return f"{len(infos)} entries, {len(programs)} of them programs with no link time"


def main():
    if len(sys.argv) < 4 or not sys.argv[1].isdigit():
        sys.exit("usage: release_dates.py SECONDS CHANGELOG_DATE FILE...")
    seconds = int(sys.argv[1])
    changelog_date = sys.argv[2]
    for name in sys.argv[3:]:
        with open(name, "rb") as file:
            data = file.read()
        if name.endswith(".deb"):
            what = check_deb(name, data, seconds, changelog_date)
        elif name.endswith(".zip"):
            what = check_zip(name, data, seconds)
        else:
            sys.exit(f"release_dates: {name} is neither a .deb nor a .zip")
        print(f"release_dates: {name}: {what}, dated {seconds}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
