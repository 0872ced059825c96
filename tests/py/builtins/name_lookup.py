# Global and built-in names looked up many times must follow every change:
# a builtin shadowed by a global and unshadowed by del, globals() edited
# directly, names assigned into builtins, built-in methods and module
# attributes looked up again after a class or module shadows them.
# Compared with CPython.
import builtins
import math

original_len = len


def use_len():
    return len([1, 2, 3])


out = []
for step in range(6):
    if step == 1:
        len = lambda x: "global len"
    elif step == 2:
        del len
    elif step == 3:
        globals()["len"] = lambda x: "len via globals()"
    elif step == 4:
        globals().pop("len")
    elif step == 5:
        builtins.len = lambda x: "builtins.len replaced"
    out.append(use_len())
print(out)
builtins.len = original_len
print(use_len())

# A name that is nowhere, then in builtins, then global, then gone again.
def probe():
    try:
        return fresh_name
    except NameError:
        return "NameError"


seen = [probe()]
builtins.fresh_name = "from builtins"
seen.append(probe())
fresh_name = "from globals"
seen.append(probe())
del fresh_name
seen.append(probe())
del builtins.fresh_name
seen.append(probe())
print(seen)


# Methods of built-in types and attributes of built-in modules, looked up
# over and over, also through subclasses that replace some of them.
class MyList(list):
    def append(self, v):
        super().append(v * 10)


plain, mine = [], MyList()
for i in range(3):
    plain.append(i)
    mine.append(i)
    plain.extend([i])
print(plain, mine, [].count(0), "abc".upper(), "a,b".split(","))
print(math.sqrt(16.0), math.pi > 3, hasattr(math, "no_such_name"), getattr(math, "floor")(2.5))
try:
    [].no_such_method
except AttributeError:
    print("AttributeError")


# Namespaces made for exec, changed through their dict methods, and made
# anew over and over (a new dict may take a dropped one's memory).
ns = {}
exec("def f():\n    return abs\n", ns)
f = ns["f"]
got = [f() is abs]
ns["abs"] = "ns abs"
got.append(f())
ns.pop("abs")
got.append(f() is abs)
ns.update(abs="updated")
got.append(f())
ns.clear()
got.append(f() is abs)
ns.setdefault("abs", "set by default")
got.append(f())
print(got)

answers = []
for i in range(40):
    space = {"k": i} if i % 3 else {}
    exec("def g():\n    try:\n        return k\n    except NameError:\n        return 'none'\n", space)
    answers.append(space["g"]())
    answers.append(space["g"]())
    if i % 5 == 0:
        space["k"] = -i
        answers.append(space["g"]())
print(answers)
