# Deep recursion raises RuntimeError (CPython's RecursionError derives from
# it) instead of crashing, through Python frames, native calls and
# generators, and the interpreter works normally afterwards.


def down(n):
    return down(n + 1)


def through_native(n):
    return list(map(through_native, [n + 1]))


def gen_down(n):
    yield from gen_down(n + 1)


class Deep:
    def __repr__(self):
        return repr(self)


for name, start in [("python frames", lambda: down(0)), ("native calls", lambda: through_native(0)),
                    ("generators", lambda: next(gen_down(0))), ("repr", lambda: repr(Deep()))]:
    for attempt in range(2):
        try:
            start()
        except RuntimeError:
            print(name, "RuntimeError", attempt)


def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)


print(fib(20))


def depth(n):
    return 0 if n == 0 else 1 + depth(n - 1)


print(depth(20))
