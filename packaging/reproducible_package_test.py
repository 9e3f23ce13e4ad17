#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tests of reproducible_package.py.

    reproducible_package_test.py CMAKE

CMAKE makes the zips that are rewritten with `cmake -E tar --format=zip`,
through the same library (libarchive) and so with the same extra fields
(owner, times) and data descriptors as CPack's zip. The .deb files are
written here, with the ar headers that a builder's umask and user give and
the Installed-Size that a file system gives.
"""

import io
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "reproducible_package.py")
CMAKE = "cmake"

# 2026-12-21 12:01:51 UTC: an odd second, which a zip date cannot hold.
SECONDS = 1797854511
DATE = (2026, 12, 21, 12, 1, 50)

# name: (contents, mode)
FILES = {
    "linesift.exe": (b"MZ linesift\0\1\2" * 50, 0o755),
    "README.txt": (b"stamprename and linesift\r\n" * 20, 0o644),
    "stamprename.exe": (b"MZ stamprename\0\3" * 40, 0o755),
    "docs/notes.txt": (b"notes\r\n", 0o644),
}


def rewrite(path, seconds=SECONDS):
    return subprocess.run([sys.executable, SCRIPT, path, str(seconds)],
                          capture_output=True, text=True)


def stage(directory, order, mtime, private):
    """Writes FILES into directory, in that order, with that mtime; private
    takes the group's and others' bits away, as a umask of 077 would."""
    for name in order:
        contents, mode = FILES[name]
        path = os.path.join(directory, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(contents)
        os.chmod(path, mode & 0o700 if private else mode)
        os.utime(path, (mtime, mtime))


def cmake_zip(directory, order, output):
    subprocess.run([CMAKE, "-E", "tar", "cf", output, "--format=zip"] + order,
                   cwd=directory, check=True)


def entries(path):
    with zipfile.ZipFile(path) as archive:
        return [(info.filename, archive.read(info), info.external_attr >> 16)
                for info in archive.infolist()]


class Zip(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="reproducible_zip_test.")

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def path(self, name):
        return os.path.join(self.scratch, name)

    def cmake_pair(self):
        """Two zips of FILES as two builders would make them: other orders,
        other times, other permissions."""
        first_order = ["linesift.exe", "README.txt", "stamprename.exe", "docs/notes.txt"]
        second_order = ["docs/notes.txt", "stamprename.exe", "README.txt", "linesift.exe"]
        os.mkdir(self.path("first"))
        os.mkdir(self.path("second"))
        stage(self.path("first"), first_order, SECONDS - 3600, private=False)
        stage(self.path("second"), second_order, SECONDS + 86400 * 40, private=True)
        cmake_zip(self.path("first"), first_order, self.path("first.zip"))
        cmake_zip(self.path("second"), second_order, self.path("second.zip"))
        return self.path("first.zip"), self.path("second.zip")

    def test_two_builders_zips_become_the_same_bytes(self):
        first, second = self.cmake_pair()
        with open(first, "rb") as a, open(second, "rb") as b:
            self.assertNotEqual(a.read(), b.read(), "the fixture's zips should differ before")
        for path in (first, second):
            result = rewrite(path)
            self.assertEqual(result.returncode, 0, result.stderr)
        with open(first, "rb") as a, open(second, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_entries_sorted_dated_and_without_extra_fields(self):
        first, _ = self.cmake_pair()
        result = rewrite(first)
        self.assertEqual(result.returncode, 0, result.stderr)
        with zipfile.ZipFile(first) as archive:
            infos = archive.infolist()
            self.assertEqual([info.filename for info in infos],
                             ["README.txt", "docs/notes.txt", "linesift.exe", "stamprename.exe"])
            for info in infos:
                self.assertEqual(info.date_time, DATE, info.filename)
                self.assertEqual(info.extra, b"", info.filename)
                self.assertEqual(info.create_system, 3, info.filename)
                self.assertEqual(info.flag_bits & 0x8, 0, info.filename + ": data descriptor")
                self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED, info.filename)
            # The local headers' extra fields, which infolist() does not show.
            with open(first, "rb") as raw:
                for info in infos:
                    raw.seek(info.header_offset)
                    header = raw.read(30)
                    self.assertEqual(header[:4], b"PK\3\4")
                    extra_length = struct.unpack("<H", header[28:30])[0]
                    self.assertEqual(extra_length, 0, info.filename)

    def test_contents_and_modes_kept(self):
        first, second = self.cmake_pair()
        for path in (first, second):
            self.assertEqual(rewrite(path).returncode, 0)
            by_name = {name: (data, mode) for name, data, mode in entries(path)}
            self.assertEqual(sorted(by_name), sorted(FILES))
            for name, (contents, mode) in FILES.items():
                self.assertEqual(by_name[name][0], contents, name)
                self.assertEqual(by_name[name][1], 0o100000 | mode, name)

    def test_other_owner_and_directory_entries(self):
        # A zip as a builder with user and group 1000 makes it, with
        # directory entries and stored files.
        path = self.path("owned.zip")
        owner = b"ux" + struct.pack("<HBBIBI", 11, 1, 4, 1000, 4, 1000)
        with zipfile.ZipFile(path, "w") as archive:
            for name, mode, data in [("b/", 0o40700, b""), ("b/file", 0o100600, b"x"),
                                     ("a.exe", 0o100700, b"MZ")]:
                info = zipfile.ZipInfo(name, (2027, 1, 2, 3, 4, 6))
                info.external_attr = mode << 16
                info.extra = owner
                archive.writestr(info, data)
        self.assertEqual(rewrite(path).returncode, 0)
        with zipfile.ZipFile(path) as archive:
            infos = archive.infolist()
            self.assertEqual([info.filename for info in infos], ["a.exe", "b/", "b/file"])
            self.assertEqual([info.external_attr >> 16 for info in infos], [0o100755, 0o40755, 0o100644])
            self.assertEqual(infos[1].external_attr & 0x10, 0x10, "the directory attribute")
            self.assertEqual([info.extra for info in infos], [b"", b"", b""])
            self.assertEqual(archive.read("b/file"), b"x")

    def test_dates_before_1980_become_1980(self):
        first, _ = self.cmake_pair()
        self.assertEqual(rewrite(first, seconds=0).returncode, 0)
        with zipfile.ZipFile(first) as archive:
            self.assertEqual({info.date_time for info in archive.infolist()}, {(1980, 1, 1, 0, 0, 0)})

    def test_usage(self):
        first, _ = self.cmake_pair()
        with open(first, "rb") as file:
            before = file.read()
        for arguments in ([], [first], [first, "yesterday"], [first, "1", "2"], [first + ".tar", "1"]):
            result = subprocess.run([sys.executable, SCRIPT] + arguments, capture_output=True, text=True)
            self.assertNotEqual(result.returncode, 0, arguments)
            self.assertIn("usage: reproducible_package.py PACKAGE.zip|PACKAGE.deb SECONDS", result.stderr)
        with open(first, "rb") as file:
            self.assertEqual(file.read(), before)


CONTROL = b"""Package: stamprename-linesift
Version: 0.1.0
Architecture: amd64
Installed-Size: %d
Description: a package for the tests
"""
MD5SUMS = b"d41d8cd98f00b204e9800998ecf8427e  usr/bin/empty\n"
# What the data archive holds, and its Installed-Size as dpkg-gencontrol
# counts it: each file's size in KiB, rounded up, and 1 for anything else.
DATA = [("./usr/", None), ("./usr/bin/", None), ("./usr/bin/empty", b""), ("./usr/bin/one", b"1"),
        ("./usr/bin/kib", b"k" * 1024), ("./usr/bin/over", b"o" * 1025), ("./usr/bin/link", "one")]
DATA_KIB = 1 + 1 + 0 + 1 + 1 + 2 + 1  # in the order of DATA


def tar_gz(entries, mtime, owner, mode_mask):
    """A gzipped tar of (name, contents) entries: None is a directory, a str
    a symbolic link to it."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz", format=tarfile.GNU_FORMAT) as archive:
        for name, contents in entries:
            info = tarfile.TarInfo(name)
            info.mtime, info.uid, info.gid = mtime, owner, owner
            info.uname = info.gname = "root" if owner == 0 else "builder"
            if contents is None:
                info.type, info.mode = tarfile.DIRTYPE, 0o755 & mode_mask
                archive.addfile(info)
            elif isinstance(contents, str):
                info.type, info.linkname, info.mode = tarfile.SYMTYPE, contents, 0o777
                archive.addfile(info)
            else:
                info.size, info.mode = len(contents), 0o644
                archive.addfile(info, io.BytesIO(contents))
    return out.getvalue()


def ar_header(name, size, mtime, owner, mode):
    return (name.ljust(16) + str(mtime).ljust(12) + str(owner).ljust(6) + str(owner).ljust(6)
            + mode.ljust(8) + str(size).ljust(10) + "`\n").encode()


def write_ar(path, members, mtime, owner, mode):
    with open(path, "wb") as file:
        file.write(b"!<arch>\n")
        for name, contents in members:
            file.write(ar_header(name, len(contents), mtime, owner, mode) + contents)
            if len(contents) % 2:
                file.write(b"\n")


def deb_members(installed_kib, data):
    control = tar_gz([("./md5sums", MD5SUMS), ("./control", CONTROL % installed_kib)], SECONDS, 0, 0o777)
    return [("debian-binary", b"2.0\n"), ("control.tar.gz", control), ("data.tar.gz", data)]


def deb_tool(*arguments):
    return subprocess.run(["dpkg-deb"] + list(arguments), capture_output=True, check=True).stdout


class Deb(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="reproducible_package_test.")
        self.data = tar_gz(DATA, SECONDS, 0, 0o777)

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def path(self, name):
        return os.path.join(self.scratch, name)

    def test_builders_debs_become_the_same_bytes(self):
        # As CPack makes them: a umask of 022 and 077, other users, and the
        # Installed-Size of ext4 (4 KiB a directory) and of tmpfs.
        variants = [(SECONDS, 0, "100644", DATA_KIB), (SECONDS + 7, 1000, "100600", 117),
                    (1, 65534, "100640", 90)]
        rewritten = []
        for number, (mtime, owner, mode, installed_kib) in enumerate(variants):
            path = self.path(f"{number}.deb")
            write_ar(path, deb_members(installed_kib, self.data), mtime, owner, mode)
            result = rewrite(path)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(path, "rb") as file:
                rewritten.append(file.read())
        self.assertEqual(rewritten[1], rewritten[0])
        self.assertEqual(rewritten[2], rewritten[0])

    @unittest.skipUnless(shutil.which("dpkg-deb") and shutil.which("ar"), "needs dpkg-deb and binutils' ar")
    def test_headers_and_size_as_dpkg_writes_them_and_nothing_else_changed(self):
        original = self.path("original.deb")
        members = deb_members(117, self.data)
        write_ar(original, members, SECONDS + 7, 1000, "100600")
        path = self.path("package.deb")
        shutil.copy(original, path)
        self.assertEqual(rewrite(path).returncode, 0)

        listing = subprocess.run(["ar", "tv", path], capture_output=True, text=True, check=True).stdout
        self.assertEqual([line.split()[:2] for line in listing.splitlines()], [["rw-r--r--", "0/0"]] * 3, listing)
        self.assertEqual(subprocess.run(["ar", "t", path], capture_output=True, text=True).stdout.split(),
                         ["debian-binary", "control.tar.gz", "data.tar.gz"])
        for name in ("debian-binary", "data.tar.gz"):
            member = subprocess.run(["ar", "p", path, name], capture_output=True, check=True).stdout
            self.assertEqual(member, dict(members)[name], name)

        self.assertEqual(deb_tool("--field", path, "Installed-Size"), b"%d\n" % DATA_KIB)
        self.assertEqual(deb_tool("--info", path, "control"), CONTROL % DATA_KIB)
        self.assertEqual(deb_tool("--info", path, "md5sums"), MD5SUMS)
        # The control archive's members keep their names, order, modes,
        # owners and dates.
        def control_members(deb):
            with tarfile.open(fileobj=io.BytesIO(deb_tool("--ctrl-tarfile", deb))) as archive:
                return [(m.name, m.mode, m.uid, m.gid, m.uname, m.gname, m.mtime) for m in archive.getmembers()]
        self.assertEqual(control_members(path), control_members(original))
        control = subprocess.run(["ar", "p", path, "control.tar.gz"], capture_output=True, check=True).stdout
        self.assertEqual(control[4:8], b"\0\0\0\0", "the gzip header's time")

    def test_what_is_not_a_deb_of_cpacks_is_left_alone(self):
        control_without_size = tar_gz([("./control", b"Package: p\n")], SECONDS, 0, 0o777)
        header = ar_header("debian-binary", 4, SECONDS, 0, "100644")
        cases = {
            "a zip": b"PK\3\4 a zip",
            "a short header": b"!<arch>\n" + header[:30],
            "a member past the end": b"!<arch>\n" + header + b"2.",
            "no control archive": b"!<arch>\n" + header + b"2.0\n",
            "no Installed-Size": None,
        }
        for case, contents in cases.items():
            path = self.path("broken.deb")
            if contents is None:
                write_ar(path, [("debian-binary", b"2.0\n"), ("control.tar.gz", control_without_size),
                                ("data.tar.gz", self.data)], SECONDS, 0, "100644")
            else:
                with open(path, "wb") as file:
                    file.write(contents)
            with open(path, "rb") as file:
                before = file.read()
            result = rewrite(path)
            self.assertNotEqual(result.returncode, 0, case)
            self.assertIn("reproducible_package.py: " + path, result.stderr, case)
            with open(path, "rb") as file:
                self.assertEqual(file.read(), before, case)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        CMAKE = sys.argv.pop(1)
    unittest.main()
