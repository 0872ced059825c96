# Method calls from one place in the code on objects of many types: built-in
# types whose tables share method names, subclasses that override or keep a
# built-in method, instances holding a function under the method's name,
# modules and classes, interned and heap strings. Each call must reach the
# object's own method. Compared with CPython.
import math


class MyList(list):
    def append(self, x):
        super().append(("mine", x))


class KeepList(list):
    pass


class Duck:
    def __init__(self):
        self.items = []

    def append(self, x):
        self.items.append(x * 2)


class Holder:
    pass


def add(o, x):
    o.append(x)
    return o


def find(o, x):
    return o.find(x)


def get(o, k):
    return o.get(k, "default")


def call_sqrt(o, x):
    return o.sqrt(x)


for rnd in range(2):
    print(add([], 1), add(MyList(), 2), add(KeepList(), 3), add(bytearray(b"a"), 98), add(Duck(), 4).items)
    h = Holder()
    h.append = lambda x: "instance attribute %d" % x
    print(add(h, 5) is h)
    h.append = print
    add(h, "print through an instance attribute")
    print(add([7], 8))

# str and bytes share method names; interned, heap and sliced text.
heap = "".join(["x", "yz", "q"] * 5)
for o, x in (("hello", "l"), (heap, "zq"), (heap[3:], "q"), (b"bytes", b"t"), (bytearray(b"ab"), b"b"), ("", "a")):
    print(find(o, x), end=" ")
print()
try:
    find([1, 2], 1)
except AttributeError as e:
    print("AttributeError", e)
try:
    find(3, 1)
except AttributeError as e:
    print("AttributeError", e)


class Finder:
    def find(self, x):
        return "Finder.find " + str(x)


print(find(Finder(), 1), find("abc", "c"))

# dict.get beside a class that answers get, and a dict subclass.
class Cfg(dict):
    def get(self, k, d=None):
        return "Cfg " + k


print(get({"a": 1}, "a"), get({}, "a"), get(Cfg(a=1), "a"), get({"a": 2}, "a"))

# A module, then a class, then an instance through the same site.
class Math:
    @staticmethod
    def sqrt(x):
        return "static sqrt %d" % x


m = Math()
m.sqrt = lambda x: "instance sqrt %d" % x
for o in (math, Math, Math(), m, math):
    print(call_sqrt(o, 16))

# A class gaining and losing the method after the site is warm.
class Late(list):
    pass


late = Late()
add(late, 1)
def negated(self, x):
    super(Late, self).append(-x)


Late.append = negated
add(late, 2)
del Late.append
add(late, 3)
print(late)

# Many sites at once (their entries are shared).
names = ["upper", "lower", "strip", "lstrip", "rstrip", "isupper", "islower", "isdigit"]
src = "\n".join("def s%d(o):\n    return o.%s()" % (i, n) for i, n in enumerate(names * 12))
ns = {}
exec(src, ns)
out = []
for i in range(len(names) * 12):
    out.append(ns["s%d" % i](" Mixed Text %d " % i))
print(len(out), out[0], out[-1], out[13])


# Methods of classes: the same site over a hierarchy while methods are
# replaced, added to a base, removed, shadowed by instance attributes,
# turned into static or class methods or properties, and answered by
# __getattr__.
class Base:
    def run(self):
        return "Base.run"


class Child(Base):
    def run(self):
        return "Child.run"


class Plain(Base):
    pass


class Dynamic:
    def __getattr__(self, name):
        return lambda: "getattr " + name


def run(o):
    return o.run()


objs = [Base(), Child(), Plain(), Dynamic()]
print([run(o) for o in objs])
print([run(o) for o in objs])
Base.run = lambda self: "new Base.run"
print([run(o) for o in objs])
del Child.run
print([run(o) for o in objs])
objs[2].run = lambda: "instance attribute"
print([run(o) for o in objs])
del objs[2].run
print([run(o) for o in objs])
Plain.run = staticmethod(lambda: "static")
print([run(o) for o in objs])
Plain.run = classmethod(lambda cls: "class " + cls.__name__)
print([run(o) for o in objs])
Plain.run = property(lambda self: lambda: "through a property")
print([run(o) for o in objs])
del Plain.run
del Base.run
for o in objs:
    try:
        print(run(o))
    except AttributeError:
        print("AttributeError")


def make(n):
    class Fresh:
        def run(self):
            return "Fresh %d" % n
    return Fresh()


# New classes, possibly where dead ones were.
print([run(make(i)) for i in range(5)])
