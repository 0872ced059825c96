# Instance attribute loads and stores from one place in the code on objects
# whose attribute tables differ: other slots for the same name, tables that
# grow, attributes deleted and added again, a class that gains a setter,
# setattr and delattr, and many sites at once. Every answer must be the
# object's own. Compared with CPython.


class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y


class Reversed:
    def __init__(self, x, y):
        self.y = y
        self.x = x


class Fallback:
    def __getattr__(self, name):
        return "fallback " + name


def get_x(o):
    return o.x


def put_x(o, v):
    o.x = v


# One site over objects whose x sits in different slots.
objs = [Point(1, 2), Reversed(3, 4), Point(5, 6), Reversed(7, 8)]
for _ in range(3):
    print([get_x(o) for o in objs])
for i, o in enumerate(objs):
    put_x(o, i * 10)
print([get_x(o) for o in objs], [o.y for o in objs])

# The table grows under a warm site: many attributes added after x.
p = Point(1, 2)
print(get_x(p))
for i in range(40):
    setattr(p, "a%d" % i, i)
    put_x(p, i)
    print(get_x(p), end=" ")
print()
print(p.a0, p.a39, sorted(p.__dict__)[:5])

# Deleted and added again: the slot it left must not answer.
q = Point(9, 9)
print(get_x(q))
del q.x
try:
    get_x(q)
except AttributeError as e:
    print("AttributeError", e)
put_x(q, 11)
print(get_x(q), q.__dict__)
del q.y
q.z = 3
print(get_x(q), q.__dict__)

# Attribute missing from the instance: the class, then __getattr__.
f = Fallback()
print(get_x(f))
f.x = "own"
print(get_x(f))
del f.x
print(get_x(f))


class WithClassX:
    x = "class attribute"


w = WithClassX()
print(get_x(w))
put_x(w, "instance")
print(get_x(w), WithClassX.x)
del w.x
print(get_x(w))

# Changed through setattr and delattr.
d = Point(1, 2)
print(get_x(d))
setattr(d, "x", "through setattr")
print(get_x(d))
delattr(d, "x")
delattr(d, "y")
try:
    get_x(d)
except AttributeError as e:
    print("AttributeError", e)
d.y = 0
setattr(d, "x", "again")
print(get_x(d), d.__dict__)


# A class that gains a property for x after the site is warm: stores go to
# the setter.
class Late:
    def __init__(self):
        self.x = 1


late = Late()
put_x(late, 2)
print(get_x(late))
log = []


def set_x(self, v):
    log.append(v)


Late.x = property(lambda self: "getter", set_x)
put_x(late, 3)
print(log)


# Built-in objects and classes through the same sites.
try:
    get_x(5)
except AttributeError as e:
    print("AttributeError", e)
try:
    put_x([], 1)
except AttributeError as e:
    print("AttributeError", e)
put_x(Point, "on the class")
print(get_x(Point), get_x(Point(0, 0)))

# Many sites and names at once (their hints share entries).
names = ["n%d" % i for i in range(60)]
src = "\n".join("def g%d(o):\n    o.%s = o.%s + %d\n    return o.%s" % (i, n, n, i, n) for i, n in enumerate(names))
ns = {}
exec(src, ns)
objs = []
for k in range(4):
    o = Point(k, k)
    for n in names[k::2] + names[:k]:
        setattr(o, n, 100 * k)
    objs.append(o)
total = 0
for rnd in range(3):
    for i, n in enumerate(names):
        for o in objs:
            if hasattr(o, n):
                total += ns["g%d" % i](o)
print(total)
