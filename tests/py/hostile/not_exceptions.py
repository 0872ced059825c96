# raise and generator.throw with a class whose __new__ returns something
# that is no instance of it (a plain object, the class, a number, another
# exception): only an exception instance is raised, anything else is a
# TypeError. CPython is the oracle (messages differ: types only).


def attempt(name, f):
    try:
        f()
        print(name, "no exception")
    except BaseException as e:
        print(name, type(e).__name__)


results = (("object", lambda cls: object()), ("class", lambda cls: cls), ("int", lambda cls: 5),
           ("other exception", lambda cls: ValueError("v")))
for name, new in results:
    E = type("E", (Exception,), {"__new__": lambda cls, *args, new=new: new(cls)})

    def raise_it():
        raise E

    def gen():
        yield 1
        yield 2

    attempt("raise " + name, raise_it)
    g = gen()
    next(g)
    attempt("throw " + name, lambda: g.throw(E))
    attempt("after throw " + name, lambda: next(g))

g = gen()
next(g)
for value in (5, object(), None, int):
    attempt("throw " + type(value).__name__, lambda: g.throw(value))
print(list(g))
attempt("raise 5", lambda: exec("raise 5"))
attempt("raise from 5", lambda: exec("raise ValueError from 5"))
