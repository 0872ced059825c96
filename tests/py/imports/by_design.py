# Where import differs from CPython on purpose, with the expected output
# checked in (by_design.py.exp): usys, built-in modules that never look at
# the filesystem and extensible ones that yield to a file, an empty sys.path
# that bypasses sys.modules, built-in modules kept out of sys.modules,
# printed modules, __path__ as a string, a damaged compiled module
# and relative __import__ without fromlist.
import sys


def attempt(f):
    try:
        r = f()
        return r.__name__ if type(r).__name__ == "module" else repr(r)
    except Exception as e:
        return type(e).__name__ + ": " + str(e)


import usys

print(usys is sys, "sys" in sys.modules, "usys" in sys.modules)

sys.path.append("_shadow")
import collections
import errno
import gc

print(collections.where, "|", errno.where, "|", hasattr(gc, "where"), gc.collect is not None)
sys.path.pop()

import _pkga
import _nsp.inner

print(_pkga, sys, _nsp.inner)
print(_nsp, repr(_pkga.__path__), _pkga.__file__, _nsp.inner.__file__)

saved = sys.path
sys.path = []
print(attempt(lambda: __import__("_pkga")), attempt(lambda: __import__("sys")), attempt(lambda: __import__("usys")))
sys.path = saved
print(attempt(lambda: __import__("_pkga")))
sys.path = [5, None, ""]  # entries that are not strings are skipped
print(attempt(lambda: __import__("_both")))
sys.path = saved

print(attempt(lambda: __import__("_compiled")))
print(attempt(lambda: __import__("mod_a", {"__name__": "_pkga", "__path__": "_pkga"}, None, None, 1)))
print(attempt(lambda: __import__("a/b")), attempt(lambda: __import__("_pkga..mod_a")))
try:
    __import__("_pkga\x00")
except ImportError:
    print("a NUL in a name: ImportError")
