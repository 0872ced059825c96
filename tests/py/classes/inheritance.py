# Inheritance, super(), type(), isinstance() and issubclass(), construction
# through __new__ and __init__, and class and instance attributes. CPython is
# the oracle; the lookup order of diamonds, where ours is depth-first by
# design, is in by_design.py.


def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__


class Base:
    kind = "base"

    def __init__(self, x):
        self.x = x
        self.trail = ["Base"]

    def who(self):
        return "Base.who"

    def chain(self):
        return ["Base"]

    @classmethod
    def make(cls, x):
        return cls(x)

    @staticmethod
    def helper(v):
        return v * 2


class Middle(Base):
    def __init__(self, x, y=0):
        super().__init__(x)
        self.y = y
        self.trail.append("Middle")

    def chain(self):
        return ["Middle"] + super().chain()


class Leaf(Middle):
    kind = "leaf"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.trail.append("Leaf")

    def chain(self):
        return ["Leaf"] + super(Leaf, self).chain()

    def who(self):
        return "Leaf>" + super().who()

    @classmethod
    def make(cls, x):
        made = super().make(x)
        made.trail.append("made by " + cls.__name__)
        return made


leaf = Leaf(1, y=2)
print(leaf.x, leaf.y, leaf.trail, leaf.chain(), leaf.who(), leaf.kind, Middle.kind)
print(Leaf.make(5).trail, Middle.make(6).trail, Leaf.helper(4), leaf.helper(5))
print(type(leaf) is Leaf, type(leaf).__name__, Leaf.__name__, Leaf.__bases__ == (Middle,), Base.__bases__ == (object,))
print(isinstance(leaf, Base), isinstance(leaf, (int, Middle)), isinstance(Base(0), Leaf), isinstance(leaf, object))
print(issubclass(Leaf, Base), issubclass(Base, Leaf), issubclass(Leaf, (int, Base)), issubclass(Leaf, object),
      issubclass(Leaf, Leaf), isinstance(1, ()), issubclass(bool, int), isinstance(True, int))
print(attempt(lambda: isinstance(1, 1)), attempt(lambda: issubclass(1, int)), attempt(lambda: issubclass(int, (str, 1))),
      attempt(lambda: isinstance(1, (str, 1))))


class Left:
    def name(self):
        return "Left"

    def only_left(self):
        return "only_left"


class Right:
    def name(self):
        return "Right"

    def only_right(self):
        return "only_right"


class Both(Left, Right):
    pass


class BothRev(Right, Left):
    def name(self):
        return "BothRev>" + super().name()


b = Both()
print(b.name(), b.only_left(), b.only_right(), BothRev().name(), Both.__bases__ == (Left, Right))
print(issubclass(Both, Right), isinstance(BothRev(), Left))

# super() with explicit arguments and its errors.
print(super(Leaf, leaf).who(), super(Middle, leaf).chain())
print(attempt(lambda: super(Leaf, 5)), attempt(lambda: super(5, leaf)))
print(attempt(lambda: super(Leaf, leaf).missing), super(bool, True).bit_length(), attempt(lambda: super(int, 5).missing))


# Construction: __init__ must return None; a __new__ of another class skips __init__.
class BadInit:
    def __init__(self):
        return 5


class Other:
    pass


class NewOther:
    def __new__(cls, *args):
        return Other()

    def __init__(self, *args):
        print("never called")


class Counted:
    made = 0

    def __new__(cls, v):
        obj = super().__new__(cls)
        obj.v = v
        cls.made += 1
        return obj

    def __init__(self, v):
        self.doubled = v * 2


print(attempt(BadInit), type(NewOther(1, 2)).__name__, Counted(3).v, Counted(4).doubled, Counted.made)


class NoArgs:
    pass


print(attempt(lambda: NoArgs(1)), attempt(lambda: Base()), attempt(lambda: Base(1, 2, 3)))

# Class attributes are shared until an instance assigns its own.
class Shared:
    items = []
    count = 0


s1, s2 = Shared(), Shared()
s1.items.append(1)
s1.count += 1
print(Shared.items, s2.items, s1.count, s2.count, Shared.count)
Shared.count = 10
Shared.added = "later"
print(s2.count, s1.count, s2.added)
del Shared.added
print(attempt(lambda: s2.added), attempt(lambda: delattr(Shared, "never")), attempt(lambda: delattr(s1, "never")))
del s1.count
print(s1.count)

# type() with one and three arguments.
Made = type("Made", (Base,), {"extra": 1, "who": lambda self: "Made.who"})
m = Made(7)
print(Made.__name__, m.x, m.extra, m.who(), isinstance(m, Base), type(m) is Made, type(Made) is type)
print(type(1).__name__, type("s").__name__, type(None).__name__, type(type).__name__)
for args in [(), (1, 2), ("X", [], {}), ("X", (), []), (5, (), {}), ("X", (1,), {})]:
    print(args, attempt(lambda: type(*args)))
print(attempt(lambda: type("X", (), {}, 1)), attempt(lambda: type(1, x=2)))
