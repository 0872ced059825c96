# import of source files and packages from the script's directory: dotted
# names, relative imports, namespace packages, modules that fail, cycles,
# sys.modules and __import__ with its errors. CPython is the oracle; where
# ours differs by design see by_design.py.
import sys


def attempt(f):
    try:
        r = f()
        return r.__name__ if type(r).__name__ == "module" else repr(r)
    except ImportError:
        return "ImportError"  # CPython's ModuleNotFoundError is one
    except Exception as e:
        return type(e).__name__


import _pkga

print(_pkga.loaded, _pkga.a_value, _pkga.mod_a.value, _pkga.mod_a is sys.modules["_pkga.mod_a"])
print(sorted(k for k in sys.modules if k.startswith("_pkga")))

# import a.b.c binds a; the submodules become attributes of their packages.
import _pkga.sub.deep

print(_pkga.sub.deep.total, _pkga.sub.up_value, _pkga.sub.sibling.extra, "_pkga.sub.deep" in sys.modules)
import _pkga.sub.deep as deep

print(deep.total, deep is _pkga.sub.deep)
from _pkga.sub import sibling, deep as d2

print(sibling.extra, d2 is deep)
from _pkga import mod_a as again

print(again is _pkga.mod_a)


def imports_inside_a_function():
    import _pkga.sub as local_sub
    from _pkga.mod_a import value

    return local_sub.up_value, value


print(imports_inside_a_function())

# A directory without __init__.py is a namespace package; a module file of
# the same name as a directory wins.
import _nsp.inner
import _both
import _plain_dir

print(_nsp.inner.where, _both.where, _plain_dir.__name__, attempt(lambda: __import__("_both.other")))

# A module that raises while importing is not left in sys.modules, so the
# next import runs it again.
for _ in range(2):
    try:
        import _raises
    except RuntimeError as e:
        print("RuntimeError:", e, "_raises" in sys.modules)
try:
    import _pkga.fails
except ValueError as e:
    print("ValueError:", e, "_pkga.fails" in sys.modules, hasattr(_pkga, "fails"))

# Cycles see the partly initialised module.
import _circular_a

print(_circular_a.name, _circular_a.b_name, sys.modules["_circular_b"].a_seen_partially)

# A module-level __getattr__ answers names the module lacks.
import _lazy

print(_lazy.eager, _lazy.lazy_x, attempt(lambda: _lazy.other), hasattr(_lazy, "lazy_y"))
from _lazy import lazy_name

print(lazy_name)

# Names that are not there.
for name in ["_no_such_module", "_pkga.no_such", "_pkga.mod_a.value", "_no_such.sub", "x" * 200, "_pkga." + "y" * 120]:
    print(name[:20], attempt(lambda: __import__(name)))
try:
    from _pkga import no_such_name
except ImportError:
    print("from-import of a missing name: ImportError")
try:
    from . import anything
except ImportError:
    print("relative import in a top-level script: ImportError")

# __import__ itself.
print(attempt(lambda: __import__("_pkga.sub")), attempt(lambda: __import__("_pkga.sub", None, None, ["deep"])))
print(attempt(lambda: __import__("_pkga.sub", globals(), None, ("x",), 0)), attempt(lambda: __import__("sys")))
print(attempt(lambda: __import__("mod_a", {"__name__": "_pkga", "__path__": []}, None, ["x"], 1)))
print(attempt(lambda: __import__("sibling", {"__name__": "_pkga.sub.deep"}, None, ["x"], 1)))
print(attempt(lambda: __import__("mod_a", {"__name__": "_pkga.sub.deep"}, None, ["x"], 2)))
print(attempt(lambda: __import__("", {"__name__": "_pkga.sub.deep"}, None, ["x"], 1)))
for args in [("",), (5,), ("_pkga", None, None, None, -1), ("x", 5, None, None, 1), ("x", {}, None, None, 1),
             ("x", {"__name__": "_pkga"}, None, None, 2), ("x", {"__name__": "top"}, None, None, 1), ()]:
    print(args[:1], attempt(lambda: __import__(*args)))

# sys.modules is the table of loaded modules.
print(type(sys.modules).__name__, sys.modules["_lazy"] is _lazy, sys.modules["_pkga.sub"] is _pkga.sub)
