#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Rewrites a zip so that its bytes depend only on what it holds.

    reproducible_zip.py ZIP SECONDS

CPack's zip takes the order of its entries from the staging directory's
file system (ext4 and tmpfs list one directory differently) and stores the
builder's user and group and each file's own times. The rewritten zip has
its entries in the byte order of their names, each dated SECONDS since 1970
(UTC; zip dates are local times of no zone, in steps of 2 s, from 1980 on),
deflated at level 9, with Unix modes 755 or 644 (for a directory 755) by
whether the file was executable, and no extra fields: no owner, no further
times.
"""

import os
import sys
import time
import zipfile

# 1980-01-01 00:00:00, the first time a zip entry can carry.
ZIP_EPOCH = 315532800


def entry_date(seconds):
    return time.gmtime(max(seconds, ZIP_EPOCH))[:6]


def rewrite(path, seconds):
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


def main():
    if len(sys.argv) != 3 or not sys.argv[2].isdigit():
        sys.exit("usage: reproducible_zip.py ZIP SECONDS")
    rewrite(sys.argv[1], int(sys.argv[2]))


if __name__ == "__main__":
    main()
