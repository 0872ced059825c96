# Attribute access on built-in objects and functions: __class__, __next__ of
# native iterators, checked methods of built-in types, bound methods,
# function attributes and the errors. CPython is the oracle.


def f():
    pass


print((1).__class__.__name__, "x".__class__.__name__, [].__class__.__name__, f.__class__.__name__,
      None.__class__.__name__, type.__class__.__name__)
it = iter([1, 2])
print(it.__next__(), it.__next__())
try:
    it.__next__()
except StopIteration:
    print("native __next__ raises StopIteration at the end")
print(next(iter(range(5, 9))), next(iter("q")))
print(next(iter([]), "default"))
r = iter(range(2))
print(next(r, None), next(r, None), next(r, None))

lst = []
list.append(lst, 2)
lst.append(3)
print(lst)
try:
    list.append(1, 2)
except TypeError:
    print("list.append(1, 2): TypeError")
try:
    str.upper(5)
except TypeError:
    print("str.upper(5): TypeError")
print(str.upper("abc"), dict.get({"a": 1}, "a"))

print(f.__name__, (lambda: 0).__name__, f.__globals__ is globals())


def make():
    def inner():
        pass
    return inner


print(make().__name__)

for target, attr in [(1, "nope"), ("s", "nope"), ([], "nope"), (f, "nope"), (list, "nope")]:
    try:
        getattr(target, attr)
    except AttributeError:
        print("AttributeError:", type(target).__name__, attr)
for target in [1, "s", []]:
    try:
        target.new_attribute = 1
    except AttributeError:
        print("cannot set on", type(target).__name__)
    try:
        del target.missing
    except AttributeError:
        print("cannot delete on", type(target).__name__)


class Plain:
    cls_attr = "class"

    def method(self, x=1):
        return ("method", x)

    @staticmethod
    def static(x):
        return ("static", x)

    @classmethod
    def klass(cls, x):
        return ("class", cls.__name__, x)

    @property
    def prop(self):
        return "property"


p = Plain()
p.attr = "instance"
print(p.attr, p.cls_attr, p.method(), p.method(2), Plain.method(p, 3), p.static(4), Plain.static(5))
print(p.klass(6), Plain.klass(7), p.prop)
bound = p.method
print(bound(), bound.__name__, getattr(p, "method")(9))
del p.attr
try:
    p.attr
except AttributeError:
    print("deleted instance attribute: AttributeError")
print(hasattr(p, "method"), hasattr(p, "missing"), getattr(p, "missing", "dflt"))
