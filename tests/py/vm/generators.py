# Generators: send, throw, close, yield from, return values, and the
# generator state errors. CPython is the oracle (exception types only).


def echo():
    received = []
    try:
        while True:
            value = yield len(received)
            received.append(value)
    finally:
        print("echo finally", received)


g = echo()
try:
    g.send(1)
except TypeError:
    print("send to a new generator: TypeError")
print(g.send(None), g.send("a"), g.send("b"), next(g))
g.close()
g.close()  # closing a finished generator does nothing
try:
    next(g)
except StopIteration:
    print("finished")


def returns():
    yield 1
    return 5


print(list(returns()))
g = returns()
next(g)
try:
    next(g)
except StopIteration as e:
    print("value", e.value, e.args)
try:
    next(g)
except StopIteration as e:
    print("again", e.value, e.args)
g = returns()
next(g)
try:
    g.send(None)
except StopIteration as e:
    print("send value", e.value)
for x in returns():
    print("for", x)


# throw: handled inside, unhandled, and into a generator that is not started.
def catcher():
    while True:
        try:
            yield "waiting"
        except ValueError as e:
            print("caught", type(e).__name__, e.args)
            yield "handled"


g = catcher()
next(g)
print(g.throw(ValueError("v")))
print(next(g))
print(g.throw(ValueError))
try:
    g.throw(KeyError("k"))
except KeyError:
    print("KeyError came out")
try:
    next(g)
except StopIteration:
    print("dead after an unhandled throw")
g = catcher()
try:
    g.throw(ValueError)
except ValueError:
    print("throw into an unstarted generator raises at once")


# close: finally blocks run; a generator that keeps yielding is an error.
def stubborn():
    try:
        yield 1
    except GeneratorExit:
        print("ignoring GeneratorExit")
    yield 2


g = stubborn()
next(g)
try:
    g.close()
except RuntimeError:
    print("close: RuntimeError")


def returns_on_close():
    try:
        yield 1
    except GeneratorExit:
        return 7


g = returns_on_close()
next(g)
print("close returns", g.close())


def raises_on_close():
    try:
        yield 1
    except GeneratorExit:
        raise KeyError("from close")


g = raises_on_close()
next(g)
try:
    g.close()
except KeyError:
    print("close propagates other exceptions")


# StopIteration raised inside a generator becomes RuntimeError.
def bad_stop():
    yield 1
    raise StopIteration


try:
    list(bad_stop())
except RuntimeError:
    print("RuntimeError from StopIteration")


# yield from: values, send and throw pass through, the return value comes back.
def inner():
    got = yield "inner 1"
    print("inner got", got)
    try:
        yield "inner 2"
    except ValueError:
        print("inner handled ValueError")
        yield "inner 3"
    return "inner result"


def outer():
    result = yield from inner()
    print("outer got", result)
    yield "outer"


g = outer()
print(next(g))
print(g.send("hello"))
print(g.throw(ValueError))
print(next(g))
try:
    next(g)
except StopIteration:
    print("outer done")

# yield from a list, an iterator and a generator expression.
def delegate():
    yield from [1, 2]
    yield from iter((3,))
    yield from (x * 10 for x in range(2))
    r = yield from ()
    yield r


print(list(delegate()))


# Closing a delegating generator closes the delegate; a delegate that
# swallows GeneratorExit still ends the outer generator.
def swallowing():
    try:
        yield 1
    except GeneratorExit:
        print("delegate swallowed it")


def delegating():
    try:
        yield from swallowing()
        print("not reached")
        yield 2
    finally:
        print("outer finally")


g = delegating()
next(g)
g.close()


# throw into yield from over an object without throw(): raised in the outer.
def over_list():
    try:
        yield from [1, 2, 3]
    except ValueError:
        yield "outer caught"


g = over_list()
next(g)
print(g.throw(ValueError))


# A generator cannot be re-entered while it runs.
def self_next():
    yield next(me)


me = self_next()
try:
    next(me)
except ValueError:
    print("already executing: ValueError")


# Generator expressions and generators in comprehensions and builtins.
print(sum(x * x for x in range(10)), max((x % 7 for x in range(20))), list(zip(returns(), "ab")))
print(type(returns()).__name__)


# A long pipeline of generators with closures.
def numbers(n):
    for i in range(n):
        yield i


def scaled(src, k):
    for x in src:
        yield x * k


def evens(src):
    return (x for x in src if x % 2 == 0)


print(sum(evens(scaled(numbers(1000), 3))))


# Recursion through yield from.
def tree(depth):
    if depth == 0:
        yield "leaf"
        return
    yield from tree(depth - 1)
    yield from tree(depth - 1)


print(len(list(tree(5))))
