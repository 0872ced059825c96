# Properties, descriptors (__get__, __set__, __delete__, __set_name__),
# static and class methods, and the attribute dictionaries. CPython is the
# oracle.


def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__


class Temperature:
    def __init__(self):
        self._c = 0
        self.log = []

    @property
    def celsius(self):
        self.log.append("get")
        return self._c

    @celsius.setter
    def celsius(self, value):
        self.log.append("set")
        self._c = value

    @celsius.deleter
    def celsius(self):
        self.log.append("del")
        self._c = None

    def _get_f(self):
        return self._c * 9 / 5 + 32

    fahrenheit = property(_get_f, doc="read only")
    write_only = property(None, lambda self, v: self.log.append(("write_only", v)))


t = Temperature()
t.celsius = 100
print(t.celsius, t.fahrenheit, t.log)
del t.celsius
print(t.celsius, t.log[-2:], attempt(lambda: setattr(t, "fahrenheit", 1)), attempt(lambda: delattr(t, "fahrenheit")))
t.write_only = 5
print(t.log[-1], attempt(lambda: t.write_only))
print(type(Temperature.celsius).__name__, attempt(lambda: property(1, 2, 3, 4, 5)))
t2 = Temperature()
t2.__dict__  # reading the copy does not disturb the instance
print(t2.celsius, sorted(t2.__dict__), "celsius" in t2.__dict__)

# getter(), setter() and deleter() give new properties; the original is unchanged.
base = property(lambda self: "base getter")
changed = base.getter(lambda self: "new getter")
with_setter = base.setter(lambda self, v: None)


class Holder:
    a = base
    b = changed
    c = with_setter


h = Holder()
print(h.a, h.b, h.c, attempt(lambda: setattr(h, "a", 1)), attempt(lambda: setattr(h, "c", 1)))


class Inherits(Temperature):
    @property
    def celsius(self):
        return "overridden"


print(Inherits().celsius, Inherits().fahrenheit)


named = []


class Typed:
    def __init__(self, kind):
        self.kind = kind

    def __set_name__(self, owner, name):
        self.name = "_" + name
        named.append((owner.__name__, name))

    def __get__(self, obj, objtype=None):
        if obj is None:
            return self
        return getattr(obj, self.name, "unset")

    def __set__(self, obj, value):
        if not isinstance(value, self.kind):
            raise TypeError("wrong type for " + self.name)
        setattr(obj, self.name, value)

    def __delete__(self, obj):
        print("deleting", self.name)


class Record:
    count = Typed(int)
    label = Typed(str)


r = Record()
print(sorted(named))  # the order of the class dictionary is not insertion order here
print(r.count, attempt(lambda: setattr(r, "count", "x")))
r.count = 3
r.label = "x"
print(r.count, r.label, sorted(k for k in r.__dict__))
del r.count
print(r.count)


class ReadOnlyValue:
    def __get__(self, obj, objtype=None):
        return "from __get__"


class UsesIt:
    value = ReadOnlyValue()


u = UsesIt()
print(u.value)
u.value = "instance wins"  # no __set__: the instance attribute is stored
print(u.value, u.__dict__)


class Tools:
    factor = 3

    @staticmethod
    def double(x):
        return 2 * x

    @classmethod
    def scaled(cls, x):
        return cls.factor * x, cls.__name__

    @classmethod
    def build(cls):
        return cls()


class MoreTools(Tools):
    factor = 10


print(Tools.double(4), Tools().double(5), Tools.scaled(2), Tools().scaled(2), MoreTools.scaled(2), MoreTools().scaled(1))
print(type(MoreTools.build()).__name__, type(Tools.__dict__["double"]).__name__, type(Tools.__dict__["scaled"]).__name__)
sm = staticmethod(len)
cm = classmethod(lambda cls: cls.__name__)


class Late:
    pass


Late.length = sm
Late.name = cm
print(Late.length("abc"), Late().length("ab"), Late.name(), Late().name())
print(attempt(lambda: staticmethod()), attempt(lambda: classmethod(1, 2)))


# A class held as an attribute is not an accessor, even with __get__ and __set__.
class HoldsClasses:
    kind = Typed
    reader = ReadOnlyValue


hc = HoldsClasses()
print(hc.kind is Typed, hc.reader is ReadOnlyValue)
hc.kind = "replaced on the instance"
print(hc.kind, HoldsClasses.kind is Typed)
