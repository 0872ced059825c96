# Generators, yield from and coroutines driven by hand (CPython is the
# oracle).


def counter(n):
    i = 0
    while i < n:
        received = yield i
        if received is not None:
            i = received
        else:
            i += 1
    return "finished"


g = counter(5)
print(next(g), next(g), g.send(3), next(g))
try:
    next(g)
except StopIteration as e:
    print("stop", e.value)


def delegating():
    result = yield from counter(2)
    print("delegate returned", result)
    yield "after"


print(list(delegating()))


def genexp_scope():
    values = [1, 2, 3]
    gen = (v * factor for v in values)
    factor = 10
    return list(gen)


print(genexp_scope())


class Awaitable:
    def __await__(self):
        value = yield "suspended"
        return value * 2


async def coroutine(x):
    got = await Awaitable()
    return x + got


c = coroutine(1)
print(c.send(None))
try:
    c.send(20)
except StopIteration as e:
    print("coroutine result", e.value)


class AsyncIterable:
    def __init__(self, n):
        self.n = n

    def __aiter__(self):
        return self

    async def __anext__(self):
        if self.n == 0:
            raise StopAsyncIteration
        self.n -= 1
        return self.n


class AsyncManager:
    async def __aenter__(self):
        print("aenter")
        return "managed"

    async def __aexit__(self, kind, value, tb):
        print("aexit", kind.__name__ if kind else None)
        return True


async def uses_async_constructs():
    seen = []
    async for v in AsyncIterable(3):
        seen.append(v)
    else:
        seen.append("else")
    async with AsyncManager() as m:
        seen.append(m)
        raise ValueError("swallowed by __aexit__")
    return seen


c = uses_async_constructs()
try:
    c.send(None)
except StopIteration as e:
    print("async result", e.value)


def gen_lambda_like():
    return (yield)


g = gen_lambda_like()
next(g)
try:
    g.send("sent")
except StopIteration as e:
    print("returned", e.value)


def early_return(flag):
    if flag:
        return
    yield "value"


print(list(early_return(True)), list(early_return(False)))
