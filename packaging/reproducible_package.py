#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Rewrites what CPack made so that its bytes depend only on what it holds.

    reproducible_package.py PACKAGE SECONDS

A .zip: CPack takes the order of its entries from the staging directory's
file system (ext4 and tmpfs list one directory differently) and stores the
builder's user and group and each file's own times. The rewritten zip has
its entries in the byte order of their names, each dated SECONDS since 1970
(UTC; zip dates are local times of no zone, in steps of 2 s, from 1980 on),
deflated at level 9, with Unix modes 755 or 644 (for a directory 755) by
whether the file was executable, and no extra fields: no owner, no further
times.

A .deb: CPack gives the members of its outer archive (ar) the modes of the
files it wrote them from, which the builder's umask decides, and counts in
the control file's Installed-Size the sizes that the staging directory's
file system gives its directories (4 KiB each on ext4, less on tmpfs).
Each member's header is written as dpkg-deb writes it (dated SECONDS, owned
by user and group 0, mode 100644), and Installed-Size is counted from the
data archive as dpkg-gencontrol counts it: each file's size in KiB, rounded
up, and 1 for anything else. The control archive is written again with
that control file, its members as they were otherwise, gzipped at level 9
without a name or a time; the data archive stays as it is.
"""

import gzip
import io
import os
import re
import sys
import tarfile
import time
import zipfile

# 1980-01-01 00:00:00, the first time a zip entry can carry.
ZIP_EPOCH = 315532800

AR_MAGIC = b"!<arch>\n"
AR_HEADER = 60


def entry_date(seconds):
    return time.gmtime(max(seconds, ZIP_EPOCH))[:6]


def rewrite_zip(path, seconds):
    with zipfile.ZipFile(path) as source:
        entries = [(info.filename, info.external_attr >> 16, info.is_dir(), source.read(info))
                   for info in source.infolist()]
    entries.sort(key=lambda entry: entry[0].encode())
    date = entry_date(seconds)
    temporary = path + ".tmp"
    with zipfile.ZipFile(temporary, "w") as target:
        for name, mode, is_dir, data in entries:
            info = zipfile.ZipInfo(name, date)
            info.create_system = 3
            if is_dir:
                # 0x10: the MS-DOS directory attribute.
                info.external_attr = (0o40755 << 16) | 0x10
                info.compress_type = zipfile.ZIP_STORED
            else:
                executable = mode & 0o111
                info.external_attr = (0o100755 if executable else 0o100644) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
            target.writestr(info, data, compresslevel=9)
    os.replace(temporary, path)


def fail(message):
    sys.exit("reproducible_package.py: " + message)


def ar_field(value, width):
    return value.ljust(width).encode()


def read_ar(path, data):
    """The members of an ar archive: (name field, contents)."""
    if not data.startswith(AR_MAGIC):
        fail(f"{path} is not an ar archive")
    members = []
    offset = len(AR_MAGIC)
    while offset < len(data):
        header = data[offset:offset + AR_HEADER]
        if len(header) != AR_HEADER or header[58:60] != b"`\n" or not header[48:58].strip().isdigit():
            fail(f"{path}: a broken ar header at {offset}")
        size = int(header[48:58])
        start = offset + AR_HEADER
        if start + size > len(data):
            fail(f"{path}: the member at {offset} ends after the archive")
        members.append((header[:16], data[start:start + size]))
        # Members start at even offsets.
        offset = start + size + size % 2
    return members


def write_ar(members, seconds):
    out = bytearray(AR_MAGIC)
    for name, contents in members:
        out += (name + ar_field(str(seconds), 12) + ar_field("0", 6) + ar_field("0", 6)
                + ar_field("100644", 8) + ar_field(str(len(contents)), 10) + b"`\n")
        out += contents
        if len(contents) % 2:
            out += b"\n"
    return bytes(out)


def installed_size(data_archive):
    kib = 0
    with tarfile.open(fileobj=io.BytesIO(data_archive)) as archive:
        for member in archive.getmembers():
            kib += (member.size + 1023) // 1024 if member.isfile() else 1
    return kib


def control_archive(path, archive_bytes, size):
    """The control archive again, with Installed-Size: size."""
    out = io.BytesIO()
    with tarfile.open(fileobj=io.BytesIO(archive_bytes)) as source, \
            tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as target:
        for member in source.getmembers():
            contents = source.extractfile(member).read() if member.isfile() else None
            if member.name in ("./control", "control"):
                contents, count = re.subn(rb"^Installed-Size: .*$", b"Installed-Size: %d" % size,
                                          contents, flags=re.MULTILINE)
                if count != 1:
                    fail(f"{path}: the control file has {count} Installed-Size fields")
                member.size = len(contents)
            target.addfile(member, io.BytesIO(contents) if contents is not None else None)
    return gzip.compress(out.getvalue(), compresslevel=9, mtime=0)


def rewrite_deb(path, seconds):
    with open(path, "rb") as file:
        members = read_ar(path, file.read())
    names = [name.decode().rstrip().rstrip("/") for name, _ in members]
    data = [contents for name, (_, contents) in zip(names, members) if name.startswith("data.tar")]
    if len(data) != 1 or names.count("control.tar.gz") != 1:
        fail(f"{path} holds {', '.join(names)}: not one control.tar.gz and one data archive")
    size = installed_size(data[0])
    members = [(field, control_archive(path, contents, size) if name == "control.tar.gz" else contents)
               for name, (field, contents) in zip(names, members)]
    temporary = path + ".tmp"
    with open(temporary, "wb") as file:
        file.write(write_ar(members, seconds))
    os.replace(temporary, path)


def main():
    if len(sys.argv) != 3 or not sys.argv[2].isdigit() or not sys.argv[1].endswith((".zip", ".deb")):
        sys.exit("usage: reproducible_package.py PACKAGE.zip|PACKAGE.deb SECONDS")
    path, seconds = sys.argv[1], int(sys.argv[2])
    if path.endswith(".zip"):
        rewrite_zip(path, seconds)
    else:
        rewrite_deb(path, seconds)


if __name__ == "__main__":
    main()
