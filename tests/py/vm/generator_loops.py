# for loops over generators, compared with CPython: items, the end of the
# loop on return, exceptions leaving the generator (StopIteration becomes
# RuntimeError), finally blocks on close after a break, re-entry, a
# generator shared by two loops, delegation with yield from, and
# tracebacks through the generator's frame.
import traceback


def frames(e):
    found = []
    for text in traceback.format_exception(e):
        for line in text.splitlines():
            words = line.split()
            if words[:1] == ["File"] and len(words) >= 6:
                found.append((words[3].strip(","), words[5]))
    return found


def count(n, log):
    try:
        for i in range(n):
            log.append("yield %d" % i)
            yield i * 10
        return "done"
    finally:
        log.append("finally")


log = []
print([x for x in count(3, log)], log)

log = []
g = count(5, log)
for x in g:
    if x == 20:
        break
print(log)
g.close()
print(log, list(g))

log = []
g = count(4, log)
first = []
second = []
for x in g:
    first.append(x)
    for y in g:
        second.append(y)
        break
print(first, second, log)


def raises(kind):
    yield 1
    if kind == 0:
        raise StopIteration
    if kind == 1:
        raise ValueError("inside")
    yield 2


for kind in range(3):
    got = []
    try:
        for x in raises(kind):
            got.append(x)
        print(kind, got)
    except Exception as e:
        # (CPython also chains the StopIteration as the cause: its frames.)
        print(kind, got, type(e).__name__, frames(e) if kind else "")


def self_next():
    yield next(me)


me = self_next()
try:
    for x in me:
        pass
except ValueError:
    print("already executing")


def inner():
    yield "a"
    yield "b"
    return "inner result"


def outer():
    result = yield from inner()
    yield result
    yield from (c for c in "xy")


print(list(outer()), [x for x in outer()])


def calls_in_body(n):
    for i in range(n):
        yield len(str(i)) + helper(i)


def helper(i):
    if i == 3:
        raise KeyError(i)
    return i


try:
    for v in calls_in_body(5):
        print("item", v)
except KeyError as e:
    print("KeyError", frames(e))


def catches_in_caller():
    total = 0
    for i in range(3):
        try:
            for x in raises(1):
                total += x
        except ValueError:
            total += 100
    return total


print(catches_in_caller())

# A loop over a generator that was started by next() and sent values.
def echo():
    got = None
    while True:
        got = yield got


e = echo()
next(e)
print(e.send(5), e.send(6))
for i, v in enumerate(e):
    if i == 2:
        break
    print("echo", v)
e.close()


def nested(depth):
    if depth:
        for x in nested(depth - 1):
            yield x + 1
    else:
        yield 0
        yield 100


print(list(nested(10)), sum(x for x in nested(5)))


# The generator a for loop runs is sent to, thrown into and closed from the
# loop's body between its items.
def tolerant():
    i = 0
    while i < 6:
        try:
            got = yield i
            if got is not None:
                i += got
        except ValueError:
            yield "recovered"
        i += 1


t = tolerant()
seen = []
for v in t:
    seen.append(v)
    if v == 1:
        seen.append(t.send(2))
    if v == 4:
        seen.append(t.throw(ValueError))
    if v == 5:
        t.close()
print(seen, list(t))
