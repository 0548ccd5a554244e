#!/usr/bin/env python3
"""fscan with the real provider, as find, fd, md5sum, sha1sum, sha256sum,
hashdeep and rhash users run it, against oracles written apart from fscan's
code: Python's hashlib, zlib and os.stat, and the peers themselves where they
are installed (md5sum -c, sha1sum -c, sha256sum -c, hashdeep -a and -x,
rhash --check).

Run as: fscan_users_test.py FSCAN PROVIDER [unittest arguments]
"""
import hashlib
import json
import os
import random
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

FSCAN = None
PROVIDER = None

HELLO = b"hello"
BIG = random.Random(16).randbytes(3 * 1024 * 1024 + 17)


def run(arguments, tree, stdin=None, timeout=60, extra_env=None):
    """fscan with `tree` as drive T:; its status, stdout and stderr (bytes)."""
    env = dict(os.environ)
    env["FSCANNER_DRIVES"] = "T:=" + tree
    env["FSCANNER_PROVIDER"] = PROVIDER
    env.pop("FSCANNER_CONFIG_DIR", None)
    if extra_env:
        env.update(extra_env)
    done = subprocess.run([FSCAN] + arguments, cwd=tree, env=env, input=stdin, capture_output=True,
                          timeout=timeout)
    return done.returncode, done.stdout, done.stderr


def json_records(out):
    """JSON Lines of fscan: its \\udcXX escapes are Python's surrogate escapes."""
    return [json.loads(line) for line in out.decode("utf-8").splitlines()]


def native(text):
    return os.fsencode(text)


def peer(name):
    return shutil.which(name)


class Tree:
    """A temporary tree; paths are bytes, relative to the root unless said."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="fscan-users-")
        self.rootb = os.fsencode(self.root)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.rootb, relative)

    def file(self, relative, content=b""):
        full = self.path(relative)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(content)
        return full

    def link(self, relative, target):
        os.symlink(target, self.path(relative))

    def fifo(self, relative):
        os.mkfifo(self.path(relative))

    def socket(self, relative):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(self.path(relative))
        s.close()

    def walk(self):
        """Every non-directory entry below the root, as absolute bytes paths."""
        found = []
        for directory, directories, files in os.walk(self.rootb):
            found.extend(os.path.join(directory, name) for name in files)
            # Links to directories are listed among directories by os.walk; fscan never reports them.
        return found


# Names that need care: a line feed, a backslash, bytes that are not UTF-8, a comma, a carriage return.
ODD_NAMES = [b"new\nline", b"back\\slash", b"bad\xff\xfe", b"with,comma", b"cr\rmid", b"sp ace",
             "\u00fcn\u00efcode".encode()]


def odd_tree(fifo=True, newline=True):
    tree = Tree()
    tree.file(b"a.txt", HELLO)
    tree.file(b"empty", b"")
    tree.file(b"big.bin", BIG)
    tree.file(b"k1024", BIG[:1024])
    tree.file(b"k1025", BIG[:1025])
    for name in ODD_NAMES:
        if name == b"new\nline" and not newline:
            continue
        tree.file(name, name * 3)
    tree.file(b"sub/s.txt", b"s")
    tree.file(b"sub/deep/d.txt", b"deep")
    tree.link(b"link.txt", b"a.txt")
    if fifo:
        tree.fifo(b"pipe")
    return tree


def content_of(path):
    """What the digests read: the file, or a link's target; None when nothing is read."""
    mode = os.lstat(path).st_mode
    if stat.S_ISLNK(mode):
        try:
            if not stat.S_ISREG(os.stat(path).st_mode):
                return None
        except FileNotFoundError:
            return None
    elif not stat.S_ISREG(mode):
        return None
    with open(path, "rb") as f:
        return f.read()


def digests_of(data):
    return {"crc32": "%08x" % zlib.crc32(data), "q32": "%08x" % zlib.crc32(data[:1024]),
            "md5": hashlib.md5(data).hexdigest(), "sha1": hashlib.sha1(data).hexdigest(),
            "sha256": hashlib.sha256(data).hexdigest()}


class DigestsTest(unittest.TestCase):
    def setUp(self):
        self.tree = odd_tree()

    def tearDown(self):
        self.tree.close()

    def test_json_and_csv_carry_every_requested_digest_of_every_file(self):
        code, out, err = run(["--format", "json", "--hash", "crc32,q32,md5,sha1,sha256", "."], self.tree.root)
        # The FIFO is never read: no digest, said on stderr, status 1.
        self.assertEqual(code, 1, err)
        self.assertIn(b"pipe': no digest: a FIFO, which is never read", err)
        records = {native(r["path"]): r for r in json_records(out)}
        self.assertEqual(sorted(records), sorted(self.tree.walk()))
        for path, record in records.items():
            data = content_of(path)
            expected = digests_of(data) if data is not None else dict.fromkeys(("crc32", "q32", "md5", "sha1", "sha256"))
            got = {k: record[k] for k in ("crc32", "q32", "md5", "sha1", "sha256")}
            self.assertEqual(got, expected, path)

        code, out, err = run(["--format", "csv", "--hash", "sha256,md5", "."], self.tree.root)
        lines = out.decode().splitlines()
        self.assertEqual(lines[0], "path,drivePath,name,size,attributes,accessTime,creationTime,modifyTime,"
                                   "device,kind,md5,sha256")
        rows = [line.rsplit(",", 2) for line in lines[1:]]
        by_md5 = sorted((md5, sha) for _, md5, sha in rows)
        expected = []
        for path in self.tree.walk():
            data = content_of(path)
            d = digests_of(data) if data is not None else {"md5": "", "sha256": ""}
            expected.append((d["md5"], d["sha256"]))
        self.assertEqual(by_md5, sorted(expected))

    def test_json_and_csv_carry_each_entrys_kind_as_find_tells_it(self):
        self.tree.socket(b"sock")
        self.tree.link(b"dangling", b"missing")
        kinds = [(stat.S_ISREG, "file"), (stat.S_ISLNK, "symlink"), (stat.S_ISFIFO, "pipe"), (stat.S_ISSOCK, "socket")]
        expected = {}
        for path in self.tree.walk():
            mode = os.lstat(path).st_mode
            expected[path] = [name for test, name in kinds if test(mode)][0]
        code, out, err = run(["--format", "json", "."], self.tree.root)
        self.assertEqual(code, 0, err)
        self.assertEqual({native(r["path"]): r["kind"] for r in json_records(out)}, expected)
        code, out, err = run(["--format", "csv", "-t", "l", "."], self.tree.root)
        self.assertEqual(code, 0, err)
        self.assertEqual(sorted(line.rsplit(",", 1)[1] for line in out.decode().splitlines()[1:]),
                         ["symlink", "symlink"])

    def test_each_file_is_opened_once_for_md5_and_sha256(self):
        if not peer("strace"):
            self.skipTest("strace is not installed")
        log = os.path.join(self.tree.root, "..", os.path.basename(self.tree.root) + ".strace")
        # Without io_uring, whose opens strace does not see: each file is
        # opened once, by its name relative to its listing.
        env = dict(os.environ, FSCANNER_DRIVES="T:=" + self.tree.root, FSCANNER_PROVIDER=PROVIDER,
                   FSCANNER_IO_URING="0")
        subprocess.run(["strace", "-f", "-e", "trace=open,openat,openat2", "-o", log, FSCAN, "-j", "1", "--hash",
                        "md5,sha256", "--format", "json", "."], cwd=self.tree.root, env=env,
                       capture_output=True, timeout=60, check=False)
        with open(log, "rb") as f:
            trace = f.read()
        os.unlink(log)
        opens = [line for line in trace.splitlines() if b"O_RDONLY" in line and b"O_DIRECTORY" not in line
                 and b"O_PATH" not in line]
        for name in (b"big.bin", b"a.txt", b"k1025"):
            self.assertEqual(sum(1 for line in opens if b'"' + name + b'"' in line), 1, name)
        self.assertFalse([line for line in opens if b'"pipe"' in line], "the FIFO is never opened for reading")

    def test_a_file_that_cannot_be_read_has_null_digests_and_a_message(self):
        if os.geteuid() == 0:
            self.skipTest("root reads every file")
        locked = self.tree.file(b"locked", b"secret")
        os.chmod(locked, 0)
        code, out, err = run(["--format", "json", "--hash", "md5", "--top", "."], self.tree.root)
        self.assertEqual(code, 1)
        self.assertIn(b"locked': no digest: permission denied", err)
        record = [r for r in json_records(out) if r["name"] == "locked"][0]
        self.assertIsNone(record["md5"])

    def test_each_reason_for_no_digest_is_said_apart(self):
        # A link to a device, a link to nothing and a FIFO are never read, each said as what it is.
        tree = Tree()
        try:
            tree.file(b"plain", b"x")
            tree.link(b"todevice", b"/dev/null")
            tree.link(b"tonothing", b"missing")
            tree.fifo(b"pipe")
            for threads in ("1", "8"):
                code, out, err = run(["-j", threads, "--format", "json", "--hash", "md5", "."], tree.root)
                self.assertEqual(code, 1, err)
                said = sorted(line for line in err.splitlines() if b"no digest" in line)
                self.assertEqual(said, sorted([
                    b"fscan: '" + tree.path(b"pipe") + b"': no digest: a FIFO, which is never read",
                    b"fscan: '" + tree.path(b"todevice") +
                    b"': no digest: a symbolic link to a FIFO, socket or device, which is never read",
                    b"fscan: '" + tree.path(b"tonothing") + b"': no digest: a symbolic link to nothing",
                ]), threads)
        finally:
            tree.close()


class ChecksumFormatsTest(unittest.TestCase):
    """md5sum and sha256sum lines, byte for byte as the peers write them."""

    def setUp(self):
        self.tree = odd_tree(fifo=False)
        tool = self.id().rsplit("_", 1)[-1]
        if not peer(tool):
            self.skipTest(tool + " is not installed")
        self.tool = tool

    def tearDown(self):
        self.tree.close()

    def check(self, nul):
        arguments = ["--format", self.tool, "."] + (["-0"] if nul else [])
        code, out, err = run(arguments, self.tree.root)
        self.assertEqual(code, 0, err)
        separator = b"\0" if nul else b"\n"
        # The peer's own lines for the same paths.
        paths = self.tree.walk()
        mine = sorted(out.split(separator)[:-1])
        theirs = subprocess.run([self.tool] + (["-z"] if nul else []) + ["--"] + paths, capture_output=True,
                                check=True).stdout
        self.assertEqual(mine, sorted(theirs.split(separator)[:-1]))
        if nul:
            return  # the peers check lines only
        # And the peer's check takes fscan's output as it stands.
        listing = os.path.join(self.tree.rootb, b"..", os.path.basename(self.tree.rootb) + b".sums")
        with open(listing, "wb") as f:
            f.write(out)
        check = subprocess.run([self.tool, "-c", "--strict", listing],
                               capture_output=True)
        os.unlink(listing)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stdout.count(b": OK"), len(paths))

    def test_lines_and_check_md5sum(self):
        self.check(False)

    def test_nul_ended_md5sum(self):
        self.check(True)

    def test_lines_and_check_sha256sum(self):
        self.check(False)

    def test_lines_and_check_sha1sum(self):
        self.check(False)

    def test_nul_ended_sha1sum(self):
        self.check(True)

    def test_nul_ended_sha256sum(self):
        self.check(True)


class TaggedAndSfvFormatsTest(unittest.TestCase):
    """--format bsd and --format sfv, checked by the peers that read them."""

    def setUp(self):
        self.tree = odd_tree(fifo=False)
        self.sums = os.path.join(self.tree.root + ".sums")

    def tearDown(self):
        self.tree.close()
        if os.path.exists(self.sums):
            os.unlink(self.sums)

    def write(self, content):
        with open(self.sums, "wb") as f:
            f.write(content)

    def test_tagged_lines_are_those_of_the_peers_and_their_checks_take_them(self):
        code, out, err = run(["--format", "bsd", "--hash", "md5,sha1,sha256", "."], self.tree.root)
        self.assertEqual(code, 0, err)
        paths = self.tree.walk()
        self.assertEqual(len(out.splitlines()), 3 * len(paths))
        for tool in ("md5sum", "sha1sum", "sha256sum"):
            if not peer(tool):
                continue
            theirs = subprocess.run([tool, "--tag", "--"] + paths, capture_output=True, check=True).stdout
            tag = theirs.split(b" ", 1)[0].lstrip(b"\\") + b" ("
            mine = [line for line in out.split(b"\n") if line.lstrip(b"\\").startswith(tag)]
            self.assertEqual(sorted(mine), sorted(theirs.split(b"\n")[:-1]), tool)
            self.write(b"".join(line + b"\n" for line in mine))
            check = subprocess.run([tool, "-c", "--strict", self.sums], capture_output=True)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        # The default digest is SHA-256; with -0 names are not escaped.
        code, out, err = run(["--format", "bsd", "-0", "."], self.tree.root)
        self.assertEqual(code, 0, err)
        records = out.split(b"\0")[:-1]
        self.assertIn(b"SHA256 (" + self.tree.path(b"new\nline") + b") = " +
                      hashlib.sha256(b"new\nline" * 3).hexdigest().encode(), records)

    def test_sfv_lines_are_rhashs_and_its_check_takes_them(self):
        if not peer("rhash"):
            self.skipTest("rhash is not installed")
        code, out, err = run(["--format", "sfv", "."], self.tree.root)
        # A line feed and a carriage return in a name cannot be written in SFV: left out and said.
        self.assertEqual(code, 1)
        self.assertIn(b"new\\x0aline': left out: an SFV line cannot hold", err)
        self.assertIn(b"cr\\x0dmid': left out", err)
        lines = out.splitlines()
        a_txt = self.tree.path(b"a.txt")
        self.assertIn(a_txt + b" %08X" % zlib.crc32(HELLO), lines)
        # rhash reads a backslash in a name as a separator: its check is asked of the other names.
        plain = [line for line in lines if b"\\" not in line]
        self.write(b"".join(line + b"\n" for line in plain))
        check = subprocess.run(["rhash", "--check", self.sums], capture_output=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stdout.count(b" OK \n"), len(plain), check.stdout)
        self.assertIn(b"Everything OK", check.stdout)


class PortablePathsTest(unittest.TestCase):
    """Paths shown under the PATH given, and relative to it for manifests that outlive the tree's place."""

    NAMES = [b"f.txt", b"sp ace", b"back\\slash", b"sub/g.txt", b"sub/deeper/h.txt"]

    def setUp(self):
        self.tree = Tree()
        for i, name in enumerate(self.NAMES):
            self.tree.file(b"real/" + name, b"content %d" % i)
        self.tree.link(b"link", b"real")
        self.tree.link(b"real/sub/tofile", b"../f.txt")  # a link to a file, reported and read through
        self.files = self.NAMES + [b"sub/tofile"]

    def tearDown(self):
        self.tree.close()

    def test_a_path_through_a_link_is_printed_under_it_as_find_prints_it(self):
        for given in (b"link", self.tree.path(b"link"), self.tree.path(b"link/sub"), b"./link/sub/"):
            code, out, err = run(["-0", os.fsdecode(given)], self.tree.root)
            self.assertEqual(code, 0, err)
            # -H: a PATH that is itself a link is followed, as fscan follows it.
            found = subprocess.run(["find", "-H", given, "!", "-type", "d", "-print0"], cwd=self.tree.root,
                                   capture_output=True, check=True).stdout.split(b"\0")[:-1]
            expected = [os.path.normpath(os.path.join(self.tree.rootb, p)) for p in found]
            self.assertEqual(sorted(out.split(b"\0")[:-1]), sorted(expected), given)

    def relative(self, fmt, extra=()):
        code, out, err = run(["--relative", "--format", fmt] + list(extra) + [os.fsdecode(self.tree.path(b"link"))],
                             self.tree.root)
        self.assertEqual(code, 0, err)
        return out

    def test_relative_paths_in_every_format_and_the_peers_check_them_after_the_tree_moved(self):
        expected = sorted(self.files)
        self.assertEqual(sorted(self.relative("text").split(b"\n")[:-1]), expected)
        records = json_records(self.relative("json"))
        self.assertEqual(sorted(native(r["path"]) for r in records), expected)
        self.assertTrue(all(r["drivePath"].startswith("T:\\real\\") for r in records), records)
        rows = self.relative("csv").decode().splitlines()[1:]
        self.assertEqual(sorted(row.split(",")[0].strip('"').encode() for row in rows), expected)

        manifests = {fmt: self.relative(fmt) for fmt in ("md5sum", "sha1sum", "sha256sum", "sfv", "hashdeep")}
        manifests["bsd"] = self.relative("bsd", ["--hash", "md5"])
        moved = os.path.join(self.tree.root, "elsewhere")
        os.rename(self.tree.path(b"real"), moved)
        listing = os.path.join(self.tree.root, "manifest")
        checks = [("md5sum", ["md5sum", "-c", "--strict", listing]), ("sha1sum", ["sha1sum", "-c", "--strict", listing]),
                  ("sha256sum", ["sha256sum", "-c", "--strict", listing]), ("bsd", ["md5sum", "-c", "--strict", listing]),
                  ("sfv", ["rhash", "--check", listing]),
                  ("hashdeep", ["hashdeep", "-a", "-k", listing, "-l", "-r"] + sorted(os.listdir(moved)))]
        for fmt, command in checks:
            if not peer(command[0]):
                continue
            content = manifests[fmt]
            if fmt == "sfv":  # rhash reads a backslash in a name as a separator
                content = b"".join(line + b"\n" for line in content.splitlines() if b"\\" not in line)
            with open(listing, "wb") as f:
                f.write(content)
            done = subprocess.run(command, cwd=moved, capture_output=True)
            self.assertEqual(done.returncode, 0, (fmt, done.stdout + done.stderr))

    def test_relative_wants_paths_that_name_directories(self):
        code, _, err = run(["--relative", "T:\\re*"], self.tree.root)
        self.assertEqual(code, 64)
        self.assertIn(b"--relative: 'T:\\re*' is a query path with media, wildcards or folder variables", err)
        # A drive-form directory serves as a native one does.
        code, out, err = run(["--relative", "-0", "T:\\real\\sub"], self.tree.root)
        self.assertEqual(code, 0, err)
        self.assertEqual(sorted(out.split(b"\0")[:-1]), [b"deeper/h.txt", b"g.txt", b"tofile"])


def warnings(err, tool):
    """The summary lines of a check, the tool's name left out."""
    return [line.split(b": ", 1)[1] for line in err.splitlines() if line.startswith(tool + b": WARNING")]


class VerifyTest(unittest.TestCase):
    """--check against md5sum -c, sha1sum -c, sha256sum -c and rhash --check on the same manifests."""

    def setUp(self):
        self.tree = odd_tree()
        self.lists = tempfile.mkdtemp(prefix="fscan-manifests-")

    def tearDown(self):
        self.tree.close()
        shutil.rmtree(self.lists, ignore_errors=True)

    def write(self, name, content):
        path = os.path.join(self.lists, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def names(self):
        """The regular files and the link, relative to the root, as a user lists them."""
        return [os.path.relpath(p, self.tree.rootb) for p in self.tree.walk() if content_of(p) is not None]

    def test_lines_warnings_and_status_are_those_of_the_peers_checks(self):
        names = self.names()
        for tool, tag in (("md5sum", False), ("sha1sum", False), ("sha256sum", False), ("sha256sum", True)):
            if not peer(tool):
                continue
            sums = subprocess.run([tool] + (["--tag"] if tag else []) + ["--"] + names, cwd=self.tree.root,
                                  capture_output=True, check=True).stdout
            manifest = self.write("sums", sums)
            code, out, err = run(["--check", manifest], self.tree.root)
            theirs = subprocess.run([tool, "-c", manifest], cwd=self.tree.root, capture_output=True)
            self.assertEqual((code, out), (theirs.returncode, theirs.stdout), (tool, tag, err))
            self.assertEqual(code, 0, err)
            # A changed file, a missing one, a directory, a line of no form; each said as they say it.
            self.tree.file(b"sub/s.txt", b"changed")
            a_line = [line for line in sums.splitlines() if b"a.txt" in line][0]
            broken = self.write("broken", sums + b"not a line\n" + a_line.replace(b"a.txt", b"gone.txt") + b"\n" +
                                a_line.replace(b"a.txt", b"sub") + b"\n")
            for quiet in ([], ["--quiet"]):
                code, out, err = run(["--check", broken] + quiet, self.tree.root)
                theirs = subprocess.run([tool, "-c", broken] + quiet, cwd=self.tree.root, capture_output=True)
                self.assertEqual((code, out), (theirs.returncode, theirs.stdout), (tool, tag, quiet, err))
                self.assertEqual(warnings(err, b"fscan"), warnings(theirs.stderr, tool.encode()), (tool, err))
            self.assertIn(b"fscan: 'gone.txt': no such file or directory", err)
            self.assertIn(b"fscan: 'sub': it is a directory", err)
            self.tree.file(b"sub/s.txt", b"s")

    def test_hashdeep_sfv_tagged_and_nul_ended_manifests_are_checked_line_by_line(self):
        manifests = [run(["--format", "hashdeep", "-t", "f", "-t", "l", "."], self.tree.root)[1],
                     run(["--format", "sha256sum", "-0", "."], self.tree.root)[1],
                     run(["--format", "bsd", "--hash", "crc32,md5,sha1,sha256", "."], self.tree.root)[1]]
        if peer("rhash"):
            names = [n for n in self.names() if b"\n" not in n and b"\r" not in n and b"\\" not in n]
            manifests.append(subprocess.run(["rhash", "--sfv", "--"] + names, cwd=self.tree.root,
                                            capture_output=True, check=True).stdout)
        checked = []
        for content in manifests:
            code, out, err = run(["-c", self.write("m", content)], self.tree.root)
            self.assertEqual(code, 0, (content[:300], err))
            lines = out.split(b"\n")[:-1]
            self.assertTrue(lines and all(line.endswith(b": OK") for line in lines), out)
            checked.append(len(lines))
        # A line a file (hashdeep's file cannot hold the line feed), four a file in the tagged manifest.
        files = len(self.names())
        self.assertEqual(checked[:3], [files - 1, files, 4 * files])

    def test_what_cannot_be_read_and_paths_through_links(self):
        self.tree.link(b"dirlink", b"sub")
        digest = hashlib.md5(b"s").hexdigest().encode()
        manifest = self.write("m", digest + b"  dirlink/s.txt\n" + digest + b"  " + self.tree.path(b"sub/s.txt") +
                              b"\n" + hashlib.md5(b"").hexdigest().encode() + b"  pipe\n" +
                              hashlib.md5(HELLO).hexdigest().encode() + b"  link.txt\n")
        code, out, err = run(["--check", manifest], self.tree.root)
        self.assertEqual(code, 1)
        self.assertEqual(out, b"dirlink/s.txt: OK\n" + self.tree.path(b"sub/s.txt") + b": OK\n" +
                         b"pipe: FAILED open or read\nlink.txt: OK\n")
        self.assertIn(b"fscan: 'pipe': a FIFO, which is never read\n", err)
        code, _, err = run(["--check", self.write("empty", b"nothing here\n")], self.tree.root)
        self.assertEqual(code, 1)
        self.assertIn(b"no properly formatted checksum lines found", err)
        code, _, err = run(["--check", manifest, "."], self.tree.root)
        self.assertEqual(code, 64)
        self.assertIn(b"--check reads the files its manifest names", err)


class AuditTest(unittest.TestCase):
    """--audit, against hashdeep -a where it is installed."""

    def setUp(self):
        self.tree = Tree()
        for i in range(6):
            self.tree.file(b"t/d%d/f%d" % (i % 3, i), b"content %d" % i)
        self.tree.file(b"t/sp ace", b"spaced")
        self.root = os.fsdecode(self.tree.path(b"t"))
        self.known = self.tree.root + "/known"

    def tearDown(self):
        self.tree.close()

    def write_known(self, content):
        with open(self.known, "wb") as f:
            f.write(content)

    def audit(self, extra=(), root=None):
        return run(["--audit", self.known] + list(extra) + [root or self.root], self.tree.root)

    def test_each_kind_of_change_is_said_and_fails_the_audit_as_hashdeep_fails_it(self):
        code, out, err = run(["--format", "hashdeep", self.root], self.tree.root)
        self.write_known(out)
        code, out, err = self.audit()
        self.assertEqual((code, out), (0, b""), err)
        self.assertIn(b"fscan: audit passed: 7 files matched", err)
        code, out, err = self.audit(["-v"])
        self.assertEqual(len(out.splitlines()), 7)
        self.assertTrue(all(line.endswith(b": matched") for line in out.splitlines()), out)

        t = self.tree.path(b"t")
        self.tree.file(b"t/d0/f0", b"changed")
        os.rename(self.tree.path(b"t/d1/f1"), self.tree.path(b"t/d2/moved"))
        os.unlink(self.tree.path(b"t/d2/f2"))
        self.tree.file(b"t/brand new", b"new")
        code, out, err = self.audit()
        self.assertEqual(code, 1)
        self.assertEqual(sorted(out.splitlines()), sorted([t + b"/d0/f0: changed", t + b"/d2/moved: moved from " + t +
                                                           b"/d1/f1", t + b"/brand new: new", t + b"/d2/f2: missing"]))
        self.assertIn(b"fscan: audit failed: 4 matched, 1 changed, 1 moved, 1 new, 1 missing", err)
        code, out, _ = self.audit(["--quiet"])
        self.assertEqual((code, out), (1, b""))
        if peer("hashdeep"):
            theirs = subprocess.run(["hashdeep", "-a", "-vv", "-k", self.known, "-r", self.root], capture_output=True)
            self.assertNotEqual(theirs.returncode, 0)
            self.assertIn(t + b"/d2/moved: Moved from " + t + b"/d1/f1", theirs.stdout)
        # A file whose digest cannot be computed is said and fails the audit.
        self.tree.fifo(b"t/pipe")
        code, out, err = self.audit(["--quiet"])
        self.assertEqual(code, 1)
        self.assertIn(t + b"/pipe': no digest: a FIFO, which is never read\n", err)
        self.assertIn(b", 1 not read\n", err)

    def test_manifests_of_the_peers_and_relative_ones_after_the_tree_moved(self):
        names = sorted(os.path.relpath(p, self.tree.rootb) for p in self.tree.walk())
        if peer("hashdeep"):
            self.write_known(subprocess.run(["hashdeep", "-r", "t"], cwd=self.tree.root, capture_output=True,
                                            check=True).stdout)
            self.assertEqual(self.audit(root="t")[0], 0)
        if peer("sha1sum"):
            self.write_known(subprocess.run(["sha1sum", "--"] + names, cwd=self.tree.root, capture_output=True,
                                            check=True).stdout)
            code, _, err = self.audit(root="t")
            self.assertEqual(code, 0, err)
            # A line of no form is warned of and fails an audit that matches otherwise.
            with open(self.known, "ab") as f:
                f.write(b"no form\n")
            code, _, err = self.audit(root="t")
            self.assertEqual(code, 1)
            self.assertIn(b"fscan: WARNING: 1 line of '" + os.fsencode(self.known) + b"' is improperly formatted\n" +
                          b"fscan: audit failed: 7 matched, 0 changed, 0 moved, 0 new, 0 missing\n", err)
        code, out, err = run(["--relative", "--format", "bsd", "--hash", "md5,sha256", self.root], self.tree.root)
        self.write_known(out)
        moved = self.tree.root + "/moved"
        os.rename(self.root, moved)
        code, out, err = self.audit(["--relative"], root=moved)
        self.assertEqual((code, out), (0, b""), err)
        # Taken from the current directory, the relative paths name other files: each file moved from one.
        code, out, err = self.audit(root=moved)
        self.assertEqual(code, 1)
        self.assertEqual(sorted(out.splitlines()), sorted(os.fsencode(moved) + b"/" + name + b": moved from " + name
                                                          for name in (os.path.relpath(n, b"t") for n in names)))


class HashdeepTest(unittest.TestCase):
    def setUp(self):
        if not peer("hashdeep"):
            self.skipTest("hashdeep is not installed")
        # hashdeep itself reads FIFOs (and waits) and cannot read back a name with a line feed.
        self.tree = odd_tree(fifo=False, newline=False)

    def tearDown(self):
        self.tree.close()

    def audit(self, known, options=()):
        path = os.path.join(self.tree.root + ".hashdeep")
        with open(path, "wb") as f:
            f.write(known)
        done = subprocess.run(["hashdeep", "-a"] + list(options) + ["-k", path, "-r", self.tree.root],
                              capture_output=True, timeout=60)
        os.unlink(path)
        return done.returncode, done.stdout + done.stderr

    def test_an_audit_of_the_tree_passes_and_fails_once_a_file_changes(self):
        code, out, err = run(["--format", "hashdeep", self.tree.root], self.tree.root)
        self.assertEqual(code, 0, err)
        lines = out.split(b"\n")
        self.assertEqual(lines[:2], [b"%%%% HASHDEEP-1.0", b"%%%% size,md5,sha256,filename"])
        self.assertTrue(lines[2].startswith(b"## Invoked from: "))
        audit, said = self.audit(out)
        self.assertEqual(audit, 0, said)
        self.assertIn(b"Audit passed", said)
        # A size and both digests per file, the link's being its target's.
        record = [line for line in lines if line.endswith(b"/link.txt")][0]
        self.assertEqual(record.split(b",")[:3], [b"5", hashlib.md5(HELLO).hexdigest().encode(),
                                                  hashlib.sha256(HELLO).hexdigest().encode()])

        self.tree.file(b"sub/s.txt", b"changed")
        audit, said = self.audit(out)
        self.assertNotEqual(audit, 0, said)

    def test_the_readmes_recipe_holds_on_a_tree_with_a_link_to_a_directory(self):
        self.tree.link(b"dirlink", b"sub")
        # hashdeep follows the link into the directory, fscan does not: hashdeep's plain audit fails.
        code, everything, err = run(["--format", "hashdeep", self.tree.root], self.tree.root)
        self.assertEqual(code, 0, err)
        self.assertNotEqual(self.audit(everything)[0], 0)
        # Regular files alone on both sides: hashdeep's -o f enters no link, fscan's -t f reports none.
        code, regular, err = run(["-t", "f", "--format", "hashdeep", self.tree.root], self.tree.root)
        audit, said = self.audit(regular, ["-o", "f"])
        self.assertEqual(audit, 0, said)
        # fscan's own audit takes either file, links as fscan sees them.
        for known in (everything, regular):
            path = self.tree.root + ".known"
            with open(path, "wb") as f:
                f.write(known)
            code, out, err = run(["--audit", path] + (["-t", "f"] if known is regular else []) + [self.tree.root],
                                 self.tree.root)
            os.unlink(path)
            self.assertEqual((code, out), (0, b""), err)

    def test_names_hashdeep_cannot_read_back_are_left_out_and_said(self):
        self.tree.file(b"new\nline", b"x")
        self.tree.file(b"ends\r", b"y")
        code, out, err = run(["--format", "hashdeep", self.tree.root], self.tree.root)
        self.assertEqual(code, 1)
        self.assertIn(b"new\\x0aline': left out", err)
        self.assertIn(b"ends\\x0d': left out", err)
        self.assertNotIn(b"ends\r", out)


class ListsTest(unittest.TestCase):
    def setUp(self):
        self.tree = odd_tree(fifo=False)
        self.lists = tempfile.mkdtemp(prefix="fscan-lists-")

    def tearDown(self):
        self.tree.close()
        shutil.rmtree(self.lists, ignore_errors=True)

    def write(self, name, content):
        path = os.path.join(self.lists, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def matching(self, kind, values):
        """The files whose digest of `kind` is one of `values` (the oracle)."""
        found = []
        for path in self.tree.walk():
            data = content_of(path)
            if data is not None and digests_of(data)[kind] in values:
                found.append(path)
        return sorted(found)

    def found(self, arguments, stdin=None):
        code, out, err = run(arguments + ["-0", "."], self.tree.root, stdin=stdin)
        self.assertEqual(code, 0, err)
        return sorted(out.split(b"\0")[:-1])

    def test_sha256_lists_in_every_form_select_the_files_that_hold_a_value(self):
        if not peer("sha256sum"):
            self.skipTest("sha256sum is not installed")
        chosen = [self.tree.path(b"a.txt"), self.tree.path(b"back\\slash"), self.tree.path(b"new\nline")]
        values = {hashlib.sha256(content_of(p)).hexdigest() for p in chosen}
        expected = self.matching("sha256", values)
        self.assertIn(self.tree.path(b"link.txt"), expected)  # same content as a.txt
        plain = subprocess.run(["sha256sum", "--"] + chosen, capture_output=True, check=True).stdout
        nul = subprocess.run(["sha256sum", "-z", "--"] + chosen, capture_output=True, check=True).stdout
        csv = b"sha256,name\n" + b"".join(b'"%s",x\n' % v.encode() for v in values)
        for content in (plain, nul, csv):
            self.assertEqual(self.found(["--match-sha256", self.write("list", content)]), expected, content)
        self.assertEqual(self.found(["--match-sha256", "-"], stdin=plain), expected)

    def test_hashdeep_files_serve_both_md5_and_sha256_lists(self):
        if not peer("hashdeep"):
            self.skipTest("hashdeep is not installed")
        known = subprocess.run(["hashdeep", "-r", self.tree.root + "/sub"], capture_output=True, check=True).stdout
        path = self.write("known.hd", known)
        sub = [self.tree.path(b"sub/s.txt"), self.tree.path(b"sub/deep/d.txt")]
        md5s = {hashlib.md5(content_of(p)).hexdigest() for p in sub}
        self.assertEqual(self.found(["--match-sha256", path]), self.matching("md5", md5s))
        self.assertEqual(self.found(["--match-md5", path]), self.matching("md5", md5s))
        with_sha1 = subprocess.run(["hashdeep", "-c", "sha1,md5", "-r", self.tree.root + "/sub"], capture_output=True,
                                   check=True).stdout
        self.assertEqual(self.found(["--match-sha1", self.write("sha1.hd", with_sha1)]), self.matching("md5", md5s))

        no_md5 = self.write("nomd5.hd", b"%%%% HASHDEEP-1.0\n%%%% size,sha256,filename\n## x\n")
        code, _, err = run(["--match-md5", no_md5, "."], self.tree.root)
        self.assertEqual(code, 65)
        self.assertIn(no_md5.encode() + b": the hashdeep file has no md5 column", err)

    def test_a_file_matching_any_value_of_any_list_is_reported(self):
        md5_list = self.write("one.md5", hashlib.md5(b"s").hexdigest().encode() + b"  s\n")
        sha_list = self.write("one.sha256", hashlib.sha256(b"deep").hexdigest().encode() + b"  d\n")
        sha1_list = self.write("one.sha1", hashlib.sha1(HELLO).hexdigest().upper().encode() + b"  a\n")
        crc_list = self.write("none.crc", b"00000001\n")
        found = self.found(["--match-md5", md5_list, "--match-sha256", sha_list, "--match-crc32", crc_list])
        self.assertEqual(found, sorted([self.tree.path(b"sub/s.txt"), self.tree.path(b"sub/deep/d.txt")]))
        # A SHA-1 list alone, and beside an MD5 list: fscan tests them all itself.
        self.assertEqual(self.found(["--match-sha1", sha1_list]), self.matching("sha1", {hashlib.sha1(HELLO).hexdigest()}))
        found = self.found(["--match-sha1", sha1_list, "--match-md5", md5_list])
        self.assertEqual(found, sorted(self.matching("sha1", {hashlib.sha1(HELLO).hexdigest()}) +
                                       [self.tree.path(b"sub/s.txt")]))

    def test_tagged_and_sfv_lists_as_the_peers_write_them(self):
        chosen = [self.tree.path(b"a.txt"), self.tree.path(b"sp ace"), self.tree.path(b"sub/s.txt")]
        cases = []  # (option, list, digest of the oracle)
        for tool, kind in (("md5sum", "md5"), ("sha1sum", "sha1"), ("sha256sum", "sha256")):
            if peer(tool):
                tagged = subprocess.run([tool, "--tag", "--"] + chosen, capture_output=True, check=True).stdout
                cases.append(("--match-" + kind, tagged, kind))
        if peer("rhash"):
            sfv = subprocess.run(["rhash", "--sfv", "--"] + chosen, capture_output=True, check=True).stdout
            self.assertTrue(sfv.startswith(b";"))  # its comment lines
            cases.append(("--match-crc32", sfv, "crc32"))
            cases.append(("--match-crc32", b"".join(l + b"\n" for l in sfv.splitlines() if not l.startswith(b";")),
                          "crc32"))
            # rhash --bsd pads its tags and gives several digests a file: each list takes its own.
            bsd = subprocess.run(["rhash", "--bsd", "--crc32", "--md5", "--sha1", "--"] + chosen, capture_output=True,
                                 check=True).stdout
            self.assertIn(b"MD5   (", bsd)
            cases += [("--match-crc32", bsd, "crc32"), ("--match-md5", bsd, "md5"), ("--match-sha1", bsd, "sha1")]
        if not cases:
            self.skipTest("none of md5sum, sha1sum, sha256sum and rhash is installed")
        for option, content, kind in cases:
            values = {digests_of(content_of(p))[kind] for p in chosen}
            self.assertEqual(self.found([option, self.write("list", content)]), self.matching(kind, values),
                             (option, content))
        # A tagged list of other digests only is refused, naming what it holds.
        md5_tagged = self.write("md5.tag", b"MD5 (x) = " + hashlib.md5(b"x").hexdigest().encode() + b"\n")
        code, _, err = run(["--match-sha256", md5_tagged, "."], self.tree.root)
        self.assertEqual(code, 65)
        self.assertIn(b"its tagged lines hold no SHA-256 value (they hold MD5)", err)
        sfv = self.write("list.sfv", b"; made by hand\na.txt 3610A686\n")
        code, _, err = run(["--match-md5", sfv, "."], self.tree.root)
        self.assertEqual(code, 65)
        self.assertIn(b":1: an SFV list", err)

    def test_unmatched_reports_the_files_on_no_list_as_hashdeep_x_does(self):
        known = [self.tree.path(b"a.txt"), self.tree.path(b"sub/s.txt")]
        md5s = {hashlib.md5(content_of(p)).hexdigest() for p in known}
        md5_list = self.write("known.md5", b"".join(m.encode() + b"  x\n" for m in md5s))
        sha1_list = self.write("known.sha1", hashlib.sha1(b"deep").hexdigest().encode() + b"\n")
        readable = [p for p in self.tree.walk() if content_of(p) is not None]
        on_lists = set(self.matching("md5", md5s)) | set(self.matching("sha1", {hashlib.sha1(b"deep").hexdigest()}))
        self.assertIn(self.tree.path(b"link.txt"), on_lists)  # the link reads as a.txt
        expected = sorted(set(readable) - on_lists)
        self.assertEqual(self.found(["--unmatched", "--match-md5", md5_list, "--match-sha1", sha1_list]), expected)
        if peer("hashdeep"):
            known_hd = self.write("known.hd", subprocess.run(["hashdeep", "--"] + known, capture_output=True,
                                                             check=True).stdout)
            theirs = subprocess.run(["hashdeep", "-x", "-k", known_hd, "-r", self.tree.root], capture_output=True,
                                    check=True).stdout.split(b"\n")[:-1]
            # hashdeep writes a line feed in a name as it is: those lines are left out of the comparison.
            theirs = [line for line in theirs if os.path.lexists(line)]
            mine = [p for p in self.found(["--unmatched", "--match-md5", known_hd]) if b"\n" not in p]
            self.assertEqual(mine, sorted(theirs))
        # A file whose digest cannot be computed is on no list, nor known to be off them: said, status 1.
        self.tree.fifo(b"pipe")
        code, out, err = run(["--unmatched", "--match-md5", md5_list, "-0", "."], self.tree.root)
        self.assertEqual(code, 1)
        self.assertIn(b"pipe': no digest: a FIFO, which is never read; left out", err)
        self.assertNotIn(self.tree.path(b"pipe"), out.split(b"\0"))
        code, _, err = run(["--unmatched", "."], self.tree.root)
        self.assertEqual(code, 64)
        self.assertIn(b"--unmatched reports the files whose digests are on no list", err)

    def test_lists_that_are_no_lists_are_refused_at_their_first_bad_line(self):
        binary = self.write("binary", random.Random(3).randbytes(200000))
        code, _, err = run(["--match-md5", binary, "."], self.tree.root)
        self.assertEqual(code, 65)
        self.assertIn(binary.encode() + b":1: ", err)
        # Endless streams end at once: nothing is read whole first.
        for command in (["yes", "not a value"], ["cat", "/dev/zero"]):
            producer = subprocess.Popen(command, stdout=subprocess.PIPE)
            env = dict(os.environ, FSCANNER_DRIVES="T:=" + self.tree.root, FSCANNER_PROVIDER=PROVIDER)
            done = subprocess.run([FSCAN, "--match-sha256", "-", "."], stdin=producer.stdout, cwd=self.tree.root,
                                  env=env, capture_output=True, timeout=60)
            producer.kill()
            producer.wait()
            producer.stdout.close()
            self.assertEqual(done.returncode, 65, command)
            self.assertIn(b"standard input:", done.stderr)


def lstat_size(path):
    st = os.lstat(path)
    return st.st_size if stat.S_ISREG(st.st_mode) else 0


class SelectionTest(unittest.TestCase):
    def setUp(self):
        self.tree = odd_tree()
        self.tree.socket(b"sock")
        self.tree.link(b"dangling", b"missing")

    def tearDown(self):
        self.tree.close()

    def found(self, arguments, tree=None):
        code, out, err = run(arguments + ["-0", "."], (tree or self.tree).root)
        self.assertEqual(code, 0, err)
        return sorted(out.split(b"\0")[:-1])

    def test_sizes_with_units_bound_the_files_inclusively(self):
        cases = [
            (["--min-size", "1k"], lambda s: s >= 1000),
            (["--min-size", "1Ki"], lambda s: s >= 1024),
            (["--min-size", "1025b", "--max-size", "3M"], lambda s: 1025 <= s <= 3000000),
            (["--max-size", "5"], lambda s: s <= 5),
            (["--min-size", "3mi", "--max-size", "3MI"], lambda s: s == 3 * 1024 * 1024),
            (["--min-size", "1", "-f", '[FILENAME] == "*.txt"'], lambda s: s >= 1),
        ]
        for arguments, accepted in cases:
            names = [p for p in self.tree.walk() if accepted(lstat_size(p))]
            if "-f" in arguments:
                names = [p for p in names if p.endswith(b".txt")]
            self.assertEqual(self.found(arguments), sorted(names), arguments)

    def test_kinds_as_find_tells_them(self):
        kinds = {"f": stat.S_ISREG, "l": stat.S_ISLNK, "p": stat.S_ISFIFO, "s": stat.S_ISSOCK}
        for letters in (["f"], ["l"], ["p"], ["s"], ["f", "l"], ["p", "s"]):
            expected = [p for p in self.tree.walk()
                        if any(kinds[k](os.lstat(p).st_mode) for k in letters)]
            arguments = [a for k in letters for a in ("-t", k)]
            self.assertEqual(self.found(arguments), sorted(expected), letters)
        self.assertEqual(self.found(["--type", "symlink"]), self.found(["-t", "l"]))

    def test_files_left_out_by_kind_or_depth_are_not_read(self):
        # What fscan drops it drops before the provider reads: "hashed" counts
        # the bytes of the files reported alone.
        tree = Tree()
        try:
            tree.file(b"big.bin", b"b" * 2000000)
            tree.file(b"small.txt", b"s" * 1000)
            tree.file(b"deep/deeper/far.bin", b"f" * 3000000)
            tree.link(b"link", b"big.bin")
            cases = [
                (["-t", "f", "-d", "1"], [b"big.bin", b"small.txt"], b"2.0 MB"),
                (["-t", "l"], [b"link"], b"2.0 MB"),
                (["--min-depth", "3"], [b"deep/deeper/far.bin"], b"3.0 MB"),
            ]
            for arguments, names, hashed in cases:
                for threads in ("1", "8"):
                    code, out, err = run(arguments + ["-j", threads, "--progress", "--hash", "md5", "--format",
                                                      "md5sum", "."], tree.root)
                    self.assertEqual(code, 0, err)
                    reported = sorted(line.split(b"  ", 1)[1] for line in out.splitlines())
                    self.assertEqual(reported, sorted(tree.path(n) for n in names), arguments)
                    self.assertIn(b"files reported, " + hashed + b" hashed", err, (arguments, threads))
        finally:
            tree.close()

    def test_modification_times_as_durations_and_local_dates(self):
        now = time.time()
        stamps = {b"a.txt": now - 10 * 86400, b"empty": now - 2 * 3600, b"big.bin": now - 90,
                  b"k1024": time.mktime((2020, 1, 1, 12, 0, 0, 0, 0, -1)),
                  b"k1025": time.mktime((2021, 1, 1, 0, 0, 0, 0, 0, -1))}
        for name, stamp in stamps.items():
            os.utime(self.tree.path(name), (stamp, stamp), follow_symlinks=False)
        midnight_2021 = time.mktime((2021, 1, 1, 0, 0, 0, 0, 0, -1))
        cases = [
            (["--changed-within", "1d"], lambda m: m >= now - 86400 - 5),
            (["--changed-within", "1d12h"], lambda m: m >= now - 1.5 * 86400 - 5),
            (["--changed-within", "90min"], lambda m: m >= now - 5400 - 5),
            (["--changed-before", "2w"], lambda m: m < now - 14 * 86400),
            (["--changed-before", "2 weeks"], lambda m: m < now - 14 * 86400),
            (["--changed-within", "@%d" % int(now - 3 * 3600)], lambda m: m >= int(now - 3 * 3600)),
            (["--changed-before", "2021-01-01"], lambda m: m < midnight_2021),
            (["--changed-within", "2020-01-01 12:00:00", "--changed-before", "2021-01-01 00:00:00"],
             lambda m: midnight_2021 > m >= stamps[b"k1024"]),
        ]
        for arguments, accepted in cases:
            expected = [p for p in self.tree.walk() if accepted(os.lstat(p).st_mtime)]
            self.assertEqual(self.found(arguments), sorted(expected), arguments)

    def test_times_where_the_provider_leaves_them_for_later_fat(self):
        os.utime(self.tree.path(b"a.txt"), (0, 1000000))
        env = {"FSCANNER_DRIVES": "T:=" + self.tree.root + ",fixed,FAT32"}
        code, out, err = run(["--changed-before", "1990-01-01", "-0", "."], self.tree.root, extra_env=env)
        self.assertEqual(code, 0, err)
        self.assertEqual(out.split(b"\0")[:-1], [self.tree.path(b"a.txt")])


def depth_of(root, path):
    return os.path.relpath(path, root).count(b"/") + 1


class DepthTest(unittest.TestCase):
    def setUp(self):
        self.tree = Tree()
        for relative in (b"f", b"a/f", b"a/b/f", b"a/b/c/f", b"a/b/c/d/f", b"x/f", b"x/y/z/f"):
            self.tree.file(relative, b"1")

    def tearDown(self):
        self.tree.close()

    def test_no_file_deeper_than_asked_and_no_deeper_directory_listed(self):
        for depth in (1, 2, 3, 6):
            trace = self.tree.root + ".trace"
            code, out, err = run(["-d", str(depth), "--trace", trace, "-0", self.tree.root], self.tree.root)
            self.assertEqual(code, 0, err)
            expected = [p for p in self.tree.walk() if depth_of(self.tree.rootb, p) <= depth]
            self.assertEqual(sorted(out.split(b"\0")[:-1]), sorted(expected), depth)
            with open(trace, "rb") as f:
                listed = [line.split(b"opening '")[1].split(b"'")[0] for line in f.read().split(b"\n")
                          if b"::fs_scan - opening '" in line]
            os.unlink(trace)
            # T:\*, T:\a\* ...: the deepest directory listed lies depth - 1 below the root.
            deepest = max(entry.count(b"\\") for entry in listed) - 1
            self.assertEqual(deepest, min(depth - 1, 4), listed)

    def test_min_depth_leaves_out_the_files_above_it_as_fd_does(self):
        for least, most in ((2, None), (3, 4), (5, None), (1, 1)):
            arguments = ["--min-depth", str(least)] + (["-d", str(most)] if most else [])
            code, out, err = run(arguments + ["-0", self.tree.root], self.tree.root)
            self.assertEqual(code, 0, err)
            expected = [p for p in self.tree.walk()
                        if least <= depth_of(self.tree.rootb, p) <= (most or 1000)]
            self.assertEqual(sorted(out.split(b"\0")[:-1]), sorted(expected), arguments)
            if peer("fdfind"):
                fd = subprocess.run(["fdfind", "-u", "-t", "f", "--min-depth", str(least)] +
                                    (["--max-depth", str(most)] if most else []) + [".", self.tree.root],
                                    capture_output=True, check=True).stdout
                self.assertEqual(sorted(fd.split(b"\n")[:-1]), sorted(expected), arguments)

    def test_a_path_below_another_counts_its_depth_from_itself(self):
        inner = os.path.join(self.tree.root, "a", "b")
        code, out, err = run(["-d", "2", "-0", self.tree.root, inner], self.tree.root)
        self.assertEqual(code, 0, err)
        expected = [p for p in self.tree.walk()
                    if depth_of(self.tree.rootb, p) <= 2 or
                    (p.startswith(os.fsencode(inner) + b"/") and depth_of(os.fsencode(inner), p) <= 2)]
        self.assertEqual(sorted(out.split(b"\0")[:-1]), sorted(expected))


class ProgressTest(unittest.TestCase):
    def test_the_line_fits_the_terminal_and_never_wraps(self):
        # The tree doubles until the scan lasts long enough to draw live
        # lines, so that a fast machine and a slow one are tested alike.
        import fcntl
        import pty
        import struct
        import termios
        tree = Tree()
        try:
            deep = "d" * 40 + "/" + "\u65e5" * 20  # a long directory, wide characters in it
            nothing = tree.root + ".md5"
            with open(nothing, "wb") as f:
                f.write(b"0" * 32 + b"\n")
            env = dict(os.environ, FSCANNER_DRIVES="T:=" + tree.root, FSCANNER_PROVIDER=PROVIDER)
            files = 0
            for _ in range(5):
                for i in range(files, max(200, files * 2)):
                    tree.file(("%s/f%d" % (deep, i)).encode(), random.Random(i).randbytes(100000))
                files = max(200, files * 2)
                master, slave = pty.openpty()
                fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 60, 0, 0))
                done = subprocess.Popen([FSCAN, "--progress", "--cpu", "10", "--match-md5", nothing, "."],
                                        cwd=tree.root, env=env, stdout=subprocess.DEVNULL, stderr=slave)
                os.close(slave)
                shown = b""
                while True:
                    try:
                        block = os.read(master, 65536)
                    except OSError:
                        break
                    if not block:
                        break
                    shown += block
                done.wait(timeout=120)
                os.close(master)
                self.assertEqual(done.returncode, 0, shown[-300:])
                text = shown.decode("utf-8", "replace")
                drawn = [piece for piece in text.replace("\n", "\r").split("\r") if piece.strip()]
                if len(drawn) >= 2:
                    break
            os.unlink(nothing)
            self.assertGreaterEqual(len(drawn), 2, text)  # live lines, then the summary
            columns = lambda piece: sum(2 if "\u2e80" <= c <= "\ua4cf" else 1 for c in piece)
            # The live lines; the summary is a line of its own, which may wrap.
            self.assertLessEqual(max(columns(piece) for piece in drawn[:-1]), 59, drawn)
            self.assertTrue(any("..." in piece for piece in drawn), drawn)  # the directory cut at its start
        finally:
            tree.close()

    def test_the_line_moves_while_nothing_is_reported(self):
        # The line is redrawn ten times a second: a scan that lasts half a
        # second must show it. The tree doubles until a scan lasts that long,
        # so that a fast build and a slow one are tested alike.
        tree = Tree()
        try:
            nothing = os.path.join(tree.root + ".md5")
            with open(nothing, "wb") as f:
                f.write(b"0" * 32 + b"\n")
            files = 0
            for _ in range(4):
                for i in range(files, max(200, files * 2)):
                    tree.file(b"d%d/f%d" % (i % 10, i), random.Random(i).randbytes(100000))
                files = max(200, files * 2)
                began = time.monotonic()
                code, out, err = run(["--progress", "--cpu", "10", "--match-md5", nothing, "."], tree.root)
                lasted = time.monotonic() - began
                self.assertEqual(code, 0, err)
                if lasted >= 0.5:
                    break
            os.unlink(nothing)
            self.assertGreaterEqual(lasted, 0.5, "no tree of up to %d files took half a second" % files)
            self.assertEqual(out, b"")
            self.assertRegex(err, rb"\rfscan: 0 of [1-9][0-9]* files, [0-9.]+ [kMG]?B hashed \(")
            # The directory being walked, its start elided to fit the line.
            self.assertRegex(err, rb"hashed \([^)]*\), [^\r]*" + os.path.basename(tree.rootb) + rb"/d[0-9]\r")
            self.assertTrue(err.endswith(b"fscan: 0 of %d files reported, %.1f MB hashed, done in " %
                                         (files, files * 0.1) + err.rsplit(b"done in ", 1)[1]), err[-200:])
        finally:
            tree.close()


if __name__ == "__main__":
    FSCAN, PROVIDER = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
