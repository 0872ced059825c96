# A keyword given twice through ** mappings (or a mapping and a written
# keyword) is a TypeError, for any callee: **kwargs, named parameters and
# built-ins. CPython is the oracle.


def f(**k):
    return sorted(k.items())


def g(a, **k):
    return a, sorted(k.items())


class Mapping:
    def keys(self):
        return ["a", "z"]

    def __getitem__(self, key):
        return key * 2


calls = (("two maps", lambda: f(**{"a": 1}, **{"a": 2})),
         ("two maps into **k", lambda: g(1, **{"b": 1}, **{"b": 2})),
         ("written and map", lambda: g(1, b=1, **{"b": 2})),
         ("map then written", lambda: f(**{"a": 1}, a=2)),
         ("named twice", lambda: g(**{"a": 1}, **{"a": 2})),
         ("built-in", lambda: dict(**{"a": 1}, **{"a": 2})),
         ("mapping object", lambda: f(**Mapping(), **{"z": 0})),
         ("distinct", lambda: f(**{"a": 1}, **{"b": 2}, c=3)),
         ("mapping distinct", lambda: f(**Mapping(), b=1)),
         ("str subclass key", lambda: f(**{"a": 1}, **{"a" + "": 2})))
for name, call in calls:
    try:
        print(name, call())
    except TypeError:
        print(name, "TypeError")
