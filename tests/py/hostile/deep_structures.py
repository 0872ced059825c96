# Data and classes that nest deeper than the machine stack allows, one case
# per native path that recurses through them: each ends in RuntimeError
# (maximum recursion depth) and never in a fault, wherever the stack check
# fires. The depth doubles until it does; CPython's limits differ (it hashes
# a deep tuple without a check), so the answers are checked in.
from collections import OrderedDict


def fires(name, build, operation, limit=1 << 15):
    n = 16
    while n <= limit:
        try:
            operation(build(n))
        except RuntimeError as e:
            print(name, "RuntimeError:", e)
            return
        n *= 2
    print(name, "no error up to", limit)


def nested(wrap):
    def build(n):
        x = wrap(None)
        for _ in range(n):
            x = wrap(x)
        return x
    return build


def pair(wrap):
    build = nested(wrap)
    return lambda n: (build(n), build(n))


lists = pair(lambda x: [x])
tuples = pair(lambda x: (x,))
fires("list ==", lists, lambda p: p[0] == p[1])
fires("list <", lists, lambda p: p[0] < p[1])
fires("list in", lists, lambda p: p[0] in [p[1]])
fires("list index", lists, lambda p: [p[1]].index(p[0]))
fires("list count", lists, lambda p: [p[1]].count(p[0]))
fires("list max", lists, lambda p: max([p[0], p[1]]))
fires("list sorted", lists, lambda p: sorted([p[0], p[1]]))
fires("tuple ==", tuples, lambda p: p[0] == p[1])
fires("tuple <=", tuples, lambda p: p[0] <= p[1])
fires("tuple in", tuples, lambda p: p[0] in (p[1],))
fires("tuple hash", nested(lambda x: (x,)), hash)
fires("frozenset hash", nested(lambda x: frozenset([x])), hash)
fires("dict ==", pair(lambda x: {0: x}), lambda p: p[0] == p[1])
fires("OrderedDict ==", pair(lambda x: OrderedDict([(0, x)])), lambda p: p[0] == p[1])
fires("set of frozensets ==", pair(lambda x: frozenset([x])), lambda p: {p[0]} == {p[1]})
fires("list repr", nested(lambda x: [x]), repr)
fires("dict repr", nested(lambda x: {1: x}), repr)
fires("map iteration", nested(lambda x: map(abs, x if x is not None else [1])), next)
fires("zip iteration", nested(lambda x: zip(x if x is not None else [1])), next)


def self_containing(make):
    a, b = make(), make()
    a.append(a)
    b.append(b)
    return a, b


fires("self-containing list ==", lambda n: self_containing(list), lambda p: p[0] == p[1])


# Classes whose special methods lead back to themselves with no Python
# frame between.
def init_is_class(n):
    class K:
        pass
    K.__init__ = K
    return K


def call_is_instance(n):
    class C:
        pass
    C.__call__ = C()
    return C()


def deep_bases(n):
    class Mixin:
        pass
    cls = type("C0", (), {})
    for i in range(n):
        cls = type("C", (cls, Mixin), {})
    return cls


fires("__init__ is the class", init_is_class, lambda k: k())
fires("__call__ is an instance", call_is_instance, lambda c: c())
fires("bases nested by inheritance: attribute", deep_bases, lambda c: getattr(c(), "missing", None))
fires("bases nested by inheritance: isinstance", deep_bases, lambda c: isinstance(c(), int))


# A descriptor whose __get__ (or __set__) is the descriptor itself: Python
# looks the accessor up on the class alone and calls it as it is, so this is
# a TypeError (it is not callable), not a recursion.
class D:
    def __get__(self, obj, objtype):
        return 1

    def __set__(self, obj, value):
        pass


d = D()
D.__get__ = d
D.__set__ = d


class Holder:
    x = d


for what, operation in (("get", lambda: Holder().x), ("set", lambda: setattr(Holder(), "x", 1))):
    try:
        operation()
        print("descriptor", what, "no error")
    except TypeError as e:
        print("descriptor", what, "TypeError:", e)
print("done")
