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
files it wrote them from, which the builder's umask decides. Each member's
header is rewritten in place as dpkg-deb writes it: dated SECONDS, owned by
user and group 0, mode 100644. Nothing else changes.
"""

import os
import sys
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


def ar_field(value, width):
    return value.ljust(width).encode()


def rewrite_deb(path, seconds):
    with open(path, "r+b") as file:
        data = bytearray(file.read())
        if not data.startswith(AR_MAGIC):
            sys.exit(f"reproducible_package.py: {path} is not an ar archive")
        offset = len(AR_MAGIC)
        while offset < len(data):
            header = data[offset:offset + AR_HEADER]
            if len(header) != AR_HEADER or header[58:60] != b"`\n":
                sys.exit(f"reproducible_package.py: {path}: a broken ar header at {offset}")
            size = int(header[48:58].decode())
            # Date (12), user (6), group (6), mode (8); the name and size stay.
            data[offset + 16:offset + 48] = (ar_field(str(seconds), 12) + ar_field("0", 6)
                                             + ar_field("0", 6) + ar_field("100644", 8))
            # Members start at even offsets.
            offset += AR_HEADER + size + size % 2
        file.seek(0)
        file.write(data)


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
