# Method and attribute lookups that ran once must see every later change to
# the classes: assignments and deletions on a class or a base, the instance
# shadowing a method, special methods gained and lost, classes made anew.
# Compared with CPython.
import gc


class Base:
    def who(self):
        return "Base.who"

    def hook(self):
        return "Base.hook"


class Mid(Base):
    pass


class Leaf(Mid):
    pass


def call_who(obj):
    return obj.who()


def load_who(obj):
    f = obj.who
    return f()


leaf = Leaf()
steps = []
for step in range(8):
    if step == 1:
        Base.who = lambda self: "Base.who v2"
    elif step == 2:
        Mid.who = lambda self: "Mid.who"
    elif step == 3:
        Leaf.who = lambda self: "Leaf.who"
    elif step == 4:
        leaf.who = lambda: "instance who"
    elif step == 5:
        del leaf.who
    elif step == 6:
        del Leaf.who
    elif step == 7:
        delattr(Mid, "who")
    steps.append((call_who(leaf), load_who(leaf)))
print(steps)

# Deleting the last definition makes the name missing; adding it back finds it.
del Base.who
for _ in range(2):
    try:
        leaf.who()
    except AttributeError as e:
        print("AttributeError", "who" in str(e))
setattr(Base, "who", lambda self: "back")
print(leaf.who(), getattr(leaf, "who")())

# A cached miss (getattr with a default, hasattr) is dropped when a base gains
# the name, and a __getattr__ added later answers for missing names.
results = []
for step in range(4):
    if step == 1:
        Base.extra = 41
    elif step == 2:
        del Base.extra
        Mid.__getattr__ = lambda self, name: "getattr:" + name
    elif step == 3:
        del Mid.__getattr__
    results.append((getattr(leaf, "extra", None), hasattr(leaf, "extra")))
print(results)


# Left-to-right order with names defined later in each base (A, the common
# base, is left out: its place in the order is ours by design).
class A:
    pass


class B(A):
    pass


class C(A):
    pass


class D(B, C):
    pass


d = D()
order = []
for definer in (None, C, B, D):
    if definer is not None:
        setattr(definer, "name", definer.__name__)
    order.append(getattr(d, "name", "missing"))
for deleter in (D, B, C):
    delattr(deleter, "name")
    order.append(getattr(d, "name", "missing"))
print(order)


# Special methods gained and lost after they were used.
class Num:
    def __init__(self, v):
        self.v = v


x, y = Num(2), Num(3)
ops = []
for step in range(6):
    if step == 1:
        Num.__add__ = lambda a, b: a.v + b.v
        Num.__len__ = lambda a: a.v
    elif step == 2:
        Num.__hash__ = lambda a: a.v * 100
    elif step == 3:
        Num.__eq__ = lambda a, b: a.v == b.v
    elif step == 4:
        del Num.__add__
        del Num.__len__
    elif step == 5:
        del Num.__eq__
        del Num.__hash__
    try:
        added = x + y
    except TypeError:
        added = "no +"
    try:
        length = len(x)
    except TypeError:
        length = "no len"
    try:
        hashed = hash(x) == 200
    except TypeError:
        hashed = "unhashable"
    ops.append((added, length, x == Num(2), hashed))
print(ops)


# Iteration and calls on instances, with the methods swapped between uses.
class Box:
    def __iter__(self):
        return iter([1, 2])

    def __call__(self):
        return "call 1"


box = Box()
seen = [list(box), box()]
Box.__iter__ = lambda self: iter([3])
Box.__call__ = lambda self: "call 2"
seen += [list(box), box()]
print(seen)


# Class-level loads (methods, class methods, static methods, constants).
class K:
    limit = 1

    @classmethod
    def make(cls):
        return cls.__name__

    @staticmethod
    def helper():
        return "helper 1"


class SubK(K):
    pass


loads = []
for step in range(4):
    if step == 1:
        K.limit = 2
        K.helper = staticmethod(lambda: "helper 2")
    elif step == 2:
        SubK.limit = 3
        SubK.make = classmethod(lambda cls: "made " + cls.__name__)
    elif step == 3:
        del SubK.limit
        del SubK.make
    loads.append((K.limit, SubK.limit, SubK.make(), SubK.helper(), SubK().limit))
print(loads)


# A property added to a class (not yet subclassed) takes over at once, for
# loads and for stores.
class P:
    pass


p = P()
print(getattr(p, "size", "no size"))
P.size = property(lambda self: "from property")
print(p.size)
try:
    p.size = 1
except AttributeError:
    print("AttributeError")
print(p.size)


# Classes made, used and dropped over and over: one whose memory a new class
# reuses must not answer with the old class's methods.
answers = []
for i in range(60):
    cls = type("T%d" % (i % 3), (), {"f": (lambda self, i=i: i), "k": i * 2})
    obj = cls()
    answers.append(obj.f() + cls.k - 3 * i)
    if i % 7 == 0:
        gc.collect()
print(answers == [0] * 60)


# Built-in bases: the native object answers for what the class lacks.
class L(list):
    pass


lst = L([3, 1, 2])
lst.sort()
print(lst, lst.count(1))
L.count = lambda self, v: "own count"
print(lst.count(1))
del L.count
print(lst.count(1))


# Stores to an attribute the instance has already go to a setter once the
# class gains a property for the name.
class Q:
    pass


q = Q()
q.v = 1
q.v = 2
setter_log = []
Q.v = property(lambda self: "prop", lambda self, value: setter_log.append(value))
q.v = 3
q.v = 4
print(setter_log, q.__class__ is Q, type(q).__name__)
