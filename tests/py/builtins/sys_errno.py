# The sys, errno, quorrel and __future__ modules, with the expected output
# checked in (sys_errno.py.exp): the version texts, the board's error
# numbers (its C library's, not the host's) and what may be assigned.
import errno
import sys


def attempt(f):
    try:
        return repr(f())
    except Exception as e:
        return type(e).__name__


print(sys.version, sys.version_info, sys.version_info[:2] >= (3, 4), sys.platform, sys.byteorder)
impl = sys.implementation
print(impl, impl.name, impl.version, impl._machine, impl._qvy, impl[0], len(impl), attempt(lambda: impl.nope))
print(sys.maxsize, type(sys.maxsize).__name__, sys.maxsize + 1, -sys.maxsize - 1)
print(sys.argv, type(sys.modules).__name__, sys.path, sys)
print(sys.stdout.write("written\n"), sys.stdout.write("\u00e9\n"), attempt(lambda: sys.stdin.write("x")))
sys.stdout.flush()
for args in [(), (3,), (None,), ("message",), (0,)]:
    try:
        sys.exit(*args)
    except SystemExit as e:
        print("SystemExit", e.args)
print(attempt(lambda: sys.exit(1, 2)))
for name, value in [("version", "x"), ("foo", 1), ("path", ["only"])]:
    print(name, attempt(lambda: setattr(sys, name, value)))
print(sys.path, attempt(lambda: delattr(sys, "path")), attempt(lambda: delattr(sys, "argv")))
sys.path = [""]

names = [n for n in dir(errno) if n.startswith("E")]
print(sorted((getattr(errno, n), n) for n in names))
print(sorted(errno.errorcode.items()) == sorted((getattr(errno, n), n) for n in names), len(errno.errorcode))
print(attempt(lambda: setattr(errno, "EPERM", 5)), attempt(lambda: errno.errorcode.__setitem__(1, "x")))
for number in [errno.ENOENT, errno.EIO, errno.EACCES, errno.EEXIST, errno.EINVAL, errno.ENOSPC, errno.EROFS,
               errno.EBADF, errno.ETIMEDOUT, errno.EFBIG, 999]:
    print(OSError(number), "|", OSError(number, "detail"))

import __future__
import quorrel
from __future__ import annotations

print(quorrel.const(7), quorrel.const("s"), __future__.annotations, quorrel, __future__)
