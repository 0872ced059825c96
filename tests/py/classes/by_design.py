# Where classes here differ from CPython on purpose, with the expected output
# checked in (by_design.py.exp): the depth-first base-class search, printed
# forms without module names, comparisons without reflected forms, read-only
# attribute dictionaries, special accessors fixed once a class has
# subclasses, the native part of built-in subclasses, super() with exactly
# two arguments, no __setattr__ or metaclass keyword, finalisers that cannot
# allocate, and a heap small enough to run out.
import gc


def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__


# Depth first, left to right: B's bases come before C.
class A:
    name = "A"

    def where(self):
        return "A.where"


class B(A):
    pass


class C(A):
    name = "C"

    def where(self):
        return "C.where"


class D(B, C):
    pass


print(D.name, D().name, D().where(), D.__bases__)
print(repr(D)[:40], repr(D())[:10], str(A()).startswith("<A object at 0x"))


class OnlyLess:
    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        return self.v < other.v


print(OnlyLess(1) < OnlyLess(2), attempt(lambda: OnlyLess(2) > OnlyLess(1)), attempt(lambda: sorted([OnlyLess(2), OnlyLess(1)])[0].v))

# Instance and class dictionaries are read-only copies.
o = A()
o.x = 1
d = o.__dict__
print(d, attempt(lambda: d.__setitem__("y", 2)), "y" in o.__dict__, attempt(lambda: A.__dict__.__setitem__("z", 1)))


# A property can join a class only while nothing derives from it.
class Open:
    pass


Open.p = property(lambda self: "property added")
print(Open().p)


class Closed:
    pass


class Derived(Closed):
    pass


print(attempt(lambda: setattr(Closed, "p", property(lambda self: 1))), attempt(lambda: setattr(Closed, "plain", 1)), Derived.plain)


# The native part of a subclass of a built-in type.
class Early(list):
    def __init__(self, items):
        self.append(0)  # before super().__init__: the list does not exist yet


class Late(list):
    def __init__(self, items):
        self.tag = "set first"  # the list is built from the same arguments afterwards


print(attempt(lambda: Early([1])), Late([1, 2]), Late([1, 2]).tag, attempt(lambda: Late(3)))
bare = object.__new__(Late)  # CPython refuses this; here the list part is simply never built
print(attempt(lambda: len(bare)), attempt(lambda: bare.append(1)), attempt(lambda: super(Late, bare).append(1)))


class Count(int):
    pass


print(Count(3) + Count(4), 10 - Count(4), [0] * Count(2), type(Count(3) + 1).__name__)

# super() takes exactly two arguments (or none inside a method).
print(attempt(lambda: super(A)), attempt(lambda: super()))


# Stores do not consult __setattr__; there is no metaclass keyword.
class Watches:
    def __setattr__(self, name, value):
        print("never called")


w = Watches()
w.a = 1
print(w.a, attempt(lambda: exec("class K(metaclass=type): pass")))


class Shows:
    def __repr__(self):
        return 42  # printed as it is


print(repr(Shows()), [Shows()])


# Finalisers run during a collection and cannot allocate; one that raises is
# reported on standard error and the program goes on.
class Finalised:
    def __del__(self):
        raise ValueError("from __del__")


def make_garbage():
    for _ in range(10):
        Finalised()


make_garbage()
gc.collect()
print("after finalisers")

# Exhausting the heap raises MemoryError, after which memory comes back.
hoard = []
try:
    while True:
        hoard.append([0] * 1000)
except MemoryError:
    print("MemoryError after", len(hoard) > 10, "blocks")
hoard = None
gc.collect()
print(len([0] * 10000), "usable again")
