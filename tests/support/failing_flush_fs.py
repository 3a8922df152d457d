#!/usr/bin/python3
"""A FUSE view of a folder whose flush fails ("Input/output error") for any file that holds the
bytes real_file_systems.FAILING_FLUSH_MARK, as a failing disk fails one file's writes and not the others'; everything else is
passed through. Serves requests on several threads, as FUSE daemons do.
Usage: failing_flush_fs.py FOLDER MOUNT_POINT (stays in the foreground)"""
import errno
import os
import sys

import fusepy  # Debian's python3-fusepy

from real_file_systems import FAILING_FLUSH_MARK as MARK


class FailingFlush(fusepy.Operations):
    def __init__(self, root):
        self.root = root

    def path(self, name):
        return os.path.join(self.root, name.lstrip("/"))

    def getattr(self, name, fh=None):
        st = os.lstat(self.path(name)) if fh is None else os.fstat(fh)
        return {key: getattr(st, key) for key in ("st_mode", "st_nlink", "st_uid", "st_gid",
                                                  "st_size", "st_atime", "st_mtime", "st_ctime")}

    def readdir(self, name, fh):
        return [".", ".."] + os.listdir(self.path(name))

    def access(self, name, mode):
        if not os.access(self.path(name), mode):
            raise fusepy.FuseOSError(errno.EACCES)

    def statfs(self, name):
        st = os.statvfs(self.path(name))
        return {key: getattr(st, key) for key in ("f_bavail", "f_bfree", "f_blocks", "f_bsize",
                                                  "f_favail", "f_ffree", "f_files", "f_flag",
                                                  "f_frsize", "f_namemax")}

    def create(self, name, mode, fi=None):
        return os.open(self.path(name), os.O_RDWR | os.O_CREAT | os.O_EXCL, mode)

    def open(self, name, flags):
        # A file opened for writing is opened to be read too: its flush reads it back.
        if flags & os.O_ACCMODE != os.O_RDONLY:
            flags = flags & ~os.O_ACCMODE | os.O_RDWR
        return os.open(self.path(name), flags & ~(os.O_CREAT | os.O_EXCL))

    def read(self, name, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, name, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, name, length, fh=None):
        if fh is None:
            os.truncate(self.path(name), length)
        else:
            os.ftruncate(fh, length)

    def fsync(self, name, datasync, fh):
        size = os.fstat(fh).st_size
        if MARK in os.pread(fh, size, 0):
            raise fusepy.FuseOSError(errno.EIO)
        os.fsync(fh)

    def flush(self, name, fh):
        return 0

    def release(self, name, fh):
        os.close(fh)

    def chmod(self, name, mode):
        os.chmod(self.path(name), mode)

    def chown(self, name, uid, gid):
        os.chown(self.path(name), uid, gid)

    def utimens(self, name, times=None):
        os.utime(self.path(name), times)

    def rename(self, old, new):
        os.rename(self.path(old), self.path(new))

    def link(self, target, source):
        os.link(self.path(source), self.path(target))

    def unlink(self, name):
        os.unlink(self.path(name))

    def mkdir(self, name, mode):
        os.mkdir(self.path(name), mode)

    def rmdir(self, name):
        os.rmdir(self.path(name))


if __name__ == "__main__":
    fusepy.FUSE(FailingFlush(sys.argv[1]), sys.argv[2], foreground=True, nothreads=False,
                allow_other=True)
