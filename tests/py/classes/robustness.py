# Special methods that raise or recurse without end: the program gets the
# Python exception and the interpreter stays usable. CPython is the oracle
# (its RecursionError is a RuntimeError, which is what is caught here).
import gc


def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__ + ": " + str(e)


class BadRepr:
    def __repr__(self):
        raise ValueError("no repr")


b = BadRepr()
print(attempt(lambda: repr(b)), attempt(lambda: str(b)), attempt(lambda: "%r" % (b,)), attempt(lambda: "{!r}".format(b)))
print(attempt(lambda: repr([1, b])), attempt(lambda: repr({"k": b})))


class BadEq:
    def __eq__(self, other):
        raise AssertionError("no eq")

    def __hash__(self):
        return 1


e = BadEq()
print(attempt(lambda: e == 1), attempt(lambda: 1 == e), attempt(lambda: e != 2), attempt(lambda: [1, 2].index(e)))
print(attempt(lambda: e in [1, 2]), attempt(lambda: {1: "a"}[e]), attempt(lambda: {e: 1, BadEq(): 2}))


class BadHash:
    def __hash__(self):
        raise TypeError("no hash")


print(attempt(lambda: hash(BadHash())), attempt(lambda: {BadHash(): 1}), attempt(lambda: {BadHash()}))


class BadInit:
    made = 0

    def __init__(self):
        BadInit.made += 1
        raise OSError("no init")


print(attempt(BadInit), attempt(BadInit), BadInit.made)


class BadIter:
    def __iter__(self):
        raise IndexError("no iter")


class BadNext:
    def __init__(self):
        self.n = 0

    def __iter__(self):
        return self

    def __next__(self):
        self.n += 1
        if self.n == 3:
            raise ArithmeticError("no next")
        return self.n


def consume(it):
    seen = []
    for x in it:
        seen.append(x)
    return seen


print(attempt(lambda: list(BadIter())), attempt(lambda: consume(BadNext())), attempt(lambda: sum(BadNext())))
print(attempt(lambda: sorted(BadNext())), attempt(lambda: [x for x in BadNext()]), attempt(lambda: 5 in BadNext()))


class BadLen:
    def __len__(self):
        raise LookupError("no len")


print(attempt(lambda: len(BadLen())), attempt(lambda: bool(BadLen())), attempt(lambda: "t" if BadLen() else "f"))


class BadGetattr:
    def __getattr__(self, name):
        raise ZeroDivisionError("no " + name)


print(attempt(lambda: BadGetattr().x), attempt(lambda: getattr(BadGetattr(), "y", "default")),
      attempt(lambda: hasattr(BadGetattr(), "z")))


class BadExit:
    def __enter__(self):
        return self

    def __exit__(self, *info):
        raise RuntimeError("no exit")


def with_bad_exit(fail):
    with BadExit():
        if fail:
            raise ValueError("body")


print(attempt(lambda: with_bad_exit(False)), attempt(lambda: with_bad_exit(True)))


class BadDel:
    def __del__(self):
        raise RuntimeError("no del")


def make_garbage():
    for _ in range(20):
        BadDel()


make_garbage()
gc.collect()
print("after finalisers that raise")


# Runaway recursion, through plain calls and through special methods.
def down(n):
    return down(n + 1) + 1


class Loops:
    def __repr__(self):
        return repr(self)

    def __getattr__(self, name):
        return getattr(self, "again_" + name)

    def __eq__(self, other):
        return self == other

    def __len__(self):
        return len(self)


class Builds:
    def __init__(self):
        self.child = Builds()


for label, f in [
    ("call", lambda: down(0)),
    ("__repr__", lambda: repr(Loops())),
    ("__getattr__", lambda: Loops().x),
    ("__eq__", lambda: Loops() == 1),
    ("__len__", lambda: len(Loops())),
    ("__init__", Builds),
]:
    try:
        f()
        print(label, "returned")
    except RuntimeError:
        print(label, "RuntimeError")

print("still usable:", sum(range(10)), [str(i) for i in range(3)], {"k": BadEq} is not None)
