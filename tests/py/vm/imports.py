# The run-time side of import: IMPORT_NAME, IMPORT_FROM with submodules
# imported on demand, IMPORT_STAR. CPython is the oracle.
from _pkg import sub
import _pkg

print(sub.value, sub.helper(), _pkg.name, _pkg.sub is sub)

from _pkg import name as renamed
print(renamed)
from _star import *
print(public, shout("star"))
try:
    _hidden
except NameError:
    print("underscore names are not star-imported")
try:
    from _pkg import missing
except ImportError:
    print("from-import of a missing name: ImportError")
try:
    import _no_such_module
except ImportError:
    print("missing module: ImportError")


def in_function():
    import _star as s
    from _pkg.sub import helper
    return s.public, helper()


print(in_function())
