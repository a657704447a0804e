#!/usr/bin/python3
"""A read-only FUSE filesystem for the tests whose reads stall, as a dead network
share does.

    stall_fs.py SOURCE_DIR MOUNT_POINT

Every regular file of SOURCE_DIR appears under MOUNT_POINT under three names:
    NAME              served as it is;
    open-stall-NAME   its open blocks;
    read-stall-NAME   the first STALL_AT bytes are served, a read beyond them blocks.
Opening the file "release" ends every stall at once (the blocked calls then fail
with EIO) and every later one; a stall also ends by itself after MAX_STALL seconds,
so nothing stays blocked when a test forgets it. With STALL_LOG set, each stall
appends "open|read NAME SECONDS" to that file, SECONDS on CLOCK_MONOTONIC. The
process stays in the foreground until the filesystem is unmounted.
"""
import errno
import os
import stat
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations

STALL_AT = int(os.environ.get("STALL_AT", "65536"))
MAX_STALL = 120.0
STALL_LOG = os.environ.get("STALL_LOG")


class StallFs(Operations):
    def __init__(self, source):
        self.source = source
        self.released = threading.Event()

    def _split(self, path):
        name = path.lstrip("/")
        for prefix in ("open-stall-", "read-stall-"):
            if name.startswith(prefix):
                return prefix, name[len(prefix):]
        return "", name

    def _real(self, path):
        _, name = self._split(path)
        if "/" in name or name in ("", ".", ".."):
            raise FuseOSError(errno.ENOENT)
        real = os.path.join(self.source, name)
        if not os.path.isfile(real):
            raise FuseOSError(errno.ENOENT)
        return real

    def _stall(self, what, path):
        if STALL_LOG:
            with open(STALL_LOG, "a") as log:
                log.write("%s %s %.6f\n" % (what, path.lstrip("/"), time.monotonic()))
        self.released.wait(MAX_STALL)
        raise FuseOSError(errno.EIO)

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
        if path == "/release":
            return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": 0}
        st = os.stat(self._real(path))
        return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": st.st_size,
                "st_mtime": st.st_mtime, "st_atime": st.st_atime, "st_ctime": st.st_ctime}

    def readdir(self, path, fh):
        names = [".", "..", "release"]
        for name in sorted(os.listdir(self.source)):
            if os.path.isfile(os.path.join(self.source, name)):
                names += [name, "open-stall-" + name, "read-stall-" + name]
        return names

    def open(self, path, flags):
        if path == "/release":
            self.released.set()
            return 0
        prefix, _ = self._split(path)
        real = self._real(path)
        if prefix == "open-stall-" and not self.released.is_set():
            self._stall("open", path)
        return os.open(real, os.O_RDONLY)

    def read(self, path, size, offset, fh):
        if path == "/release":
            return b""
        prefix, _ = self._split(path)
        if prefix == "read-stall-" and offset + size > STALL_AT and not self.released.is_set():
            if offset >= STALL_AT:
                self._stall("read", path)
            size = STALL_AT - offset
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        if path != "/release":
            os.close(fh)
        return 0


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    # direct_io: every read reaches us, none is answered from the page cache.
    FUSE(StallFs(os.path.abspath(sys.argv[1])), sys.argv[2], foreground=True, nothreads=False,
         ro=True, direct_io=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
