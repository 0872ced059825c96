# pend_throw: an exception stored in a generator is raised inside it at its
# next resumption (CPython has no pend_throw, hence the .exp file).


def gen():
    try:
        yield 1
        yield 2
    except ValueError as e:
        print("inside:", e.args)
        yield "recovered"


g = gen()
print(next(g))
print(g.pend_throw(ValueError("pending")))
print(next(g))

g = gen()
print(g.pend_throw(KeyError("first")))
print(type(g.pend_throw(KeyError("second"))).__name__)
try:
    next(g)  # raised at the start, outside the try
except KeyError as e:
    print("KeyError", e.args)


def running():
    yield me.pend_throw(ValueError())


me = running()
try:
    next(me)
except ValueError:
    print("pend_throw on a running generator: ValueError")
