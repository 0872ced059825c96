# None, True, False, Ellipsis, NotImplemented, bool() and object()
# (CPython is the oracle).
print(None, True, False, Ellipsis, NotImplemented)
print(repr(None), repr(True), repr(...), str(NotImplemented))
print(type(None).__name__, type(True).__name__)
print(bool(), bool(0), bool(1), bool(""), bool("x"), bool([]), bool([0]), bool(None), bool(0.0), bool(-0.5))
print(True + 1, True * 3, -True, ~True, True & 1, False | 2, True << 4, True / 2, True // 1, True ** 5)
print(hash(True), hash(False), True < 2, False > -1, abs(True), int(True), float(False))
print(isinstance(True, int), isinstance(True, bool), isinstance(object(), object))
print(callable(None), callable(len), callable(object), callable(1))


none, true = None, True


def error(f):
    try:
        f()
    except Exception as e:
        return type(e).__name__
    return "no error"


for text, f in [
    ("len(True)", lambda: len(True)),
    ("len(None)", lambda: len(None)),
    ("bool(1, 2)", lambda: bool(1, 2)),
    ("bool(x=1)", lambda: bool(x=1)),
    ("object(1)", lambda: object(1)),
    ("None()", lambda: none()),
    ("True[0]", lambda: true[0]),
    ("None[0] = 1", lambda: None.__setitem__(0, 1)),
]:
    print(text, error(f))

x = object()
print(x is x, x is not object(), type(x) is object)
