# Calls between Python functions, compared with CPython: results, argument
# binding of every kind, exceptions and tracebacks that cross several frames,
# finally blocks, exception context, generators, and the globals of the
# function's own module.
import traceback

import _calls_mod

name = "main"


def frames(e):
    # (file, line, function) of each traceback entry, oldest first.
    found = []
    for text in traceback.format_exception(e):
        for line in text.splitlines():
            words = line.split()
            if words[:1] == ["File"] and len(words) >= 6:
                found.append((words[1].strip('",').split("/")[-1], words[3].strip(","), words[5]))
    return found


def report(label, fn, *args):
    try:
        print(label, fn(*args))
    except Exception as e:
        # The base class: CPython has a few finer ones.
        kind = "NameError" if isinstance(e, NameError) else type(e).__name__
        print(label, kind, frames(e))


# ---- a chain of frames: results and tracebacks --------------------------------------------

def c(x):
    if x < 0:
        raise ValueError(x)
    return x * 2


def b(x):
    y = c(x)
    return y + 1


def a(x):
    return b(x) + b(x + 1)


report("chain", a, 3)
report("chain raises", a, -5)


def b_catches(x):
    try:
        return c(x)
    except ValueError as e:
        return "caught " + str(e.args[0])


report("caught in the middle", lambda x: [b_catches(x), b_catches(-x)], 4)

log = []


def with_finally(x):
    try:
        return c(x)
    finally:
        log.append("finally " + str(x))


def finally_returns(x):
    try:
        c(x)
    finally:
        return "swallowed"


report("finally on return", with_finally, 1)
report("finally on raise", with_finally, -1)
report("return in finally", finally_returns, -1)
print(log)


def loop_calls(n):
    total = 0
    for i in range(n):
        total += c(i - 3 if i == n - 1 else i)
    return total


report("raise inside a for loop", loop_calls, 2)
report("raise inside a for loop", loop_calls, 3)


def stops():
    raise StopIteration


def loop_stop():
    seen = []
    for i in range(3):
        try:
            stops()
        except StopIteration:
            seen.append(i)
    return seen


report("StopIteration in the body", loop_stop)


def raiser():
    raise KeyError("k")


def raises_while_handling():
    try:
        raise ValueError("v")
    except ValueError:
        raiser()


try:
    raises_while_handling()
except KeyError as e:
    print("context", type(e.__context__).__name__, e.__context__.args, frames(e))

# ---- binding -----------------------------------------------------------------------------

def defaults(a, b=2, *rest, c=3, **kw):
    return a, b, rest, c, sorted(kw.items())


report("defaults", defaults, 1)
report("defaults", lambda: defaults(1, 5, 6, 7, c=8, d=9))
report("kw", lambda: defaults(b=1, a=0))
report("too many", lambda: (lambda a: a)(1, 2))
report("missing", lambda: (lambda a, b: a)(1))


def many_locals(p0, p1, p2, p3, p4, p5, p6, p7, p8, p9):
    l0 = l1 = l2 = l3 = l4 = l5 = l6 = l7 = l8 = l9 = p9
    return p0 + p1 + p2 + p3 + p4 + p5 + p6 + p7 + p8 + l0 + l1 + l2 + l3 + l4 + l5 + l6 + l7 + l8 + l9


report("many locals", many_locals, *range(10))

# A function whose prelude is long (a line-number table of over a thousand
# lines) and one with a few hundred locals: calls that decode the prelude.
source = "def long_body(a, b):\n" + "    a += 1\n" * 1500 + "    return a + b\n"
source += "def wide(a):\n" + "".join("    v%d = a + %d\n" % (i, i) for i in range(300)) + "    return v299 + a\n"
space = {}
exec(source, space)
report("long body", space["long_body"], 1, 2)
report("wide", space["wide"], 5)
report("long body missing", space["long_body"], 1)


def unbound():
    if False:
        v = 1
    return v


report("unbound local", unbound)


# Operations done in line whose full form raises: the traceback names the
# line of the operation that raised, not of the one before it.
def raises_in_line(kind):
    items = [1, 2]
    pair = (1, 2)
    n = 1
    text = "s"
    if kind == 0:
        return items[n + 5]
    if kind == 1:
        pair[0] = n
    if kind == 2:
        return n + text
    if kind == 3:
        return n // 0
    return items[n] + pair[-1]


for kind in range(5):
    report("raises in line", raises_in_line, kind)

# ---- closures, methods, bound methods ----------------------------------------------------

def counter():
    count = 0

    def step(n):
        nonlocal count
        if n:
            count += 1
            step(n - 1)
        return count

    return step


report("closure recursion", counter(), 5)


def adder(k):
    return lambda x, y=0: x + y + k


report("closure defaults", lambda: (adder(1)(2), adder(1)(2, 3), adder(1)(x=4)))


class Point:
    scale = 10

    def __init__(self, x):
        self.x = x

    def scaled(self, k=1):
        return self.x * self.scale * k

    def fails(self):
        return c(-self.x)


class Point3(Point):
    def scaled(self, k=1):
        return super().scaled(k) + 1


p = Point(2)
bound = p.scaled
report("method", p.scaled)
report("bound method", bound, 3)
report("bound method kw", lambda: bound(k=4))
report("subclass method", Point3(2).scaled, 2)
report("method raises", p.fails)
report("bound method raises", Point(4).fails)

# ---- generators --------------------------------------------------------------------------

def gen(n):
    for i in range(n):
        yield b(i)
    c(-n)


def consume(n):
    out = []
    for v in gen(n):
        out.append(v)
    return out


report("generator calls", consume, 3)
report("generator calls", lambda: list(gen(0)))

# ---- globals of another module -----------------------------------------------------------

def main_name(x):
    return name + str(x)


report("module function", _calls_mod.own_name)
report("callback", _calls_mod.call_back, main_name, 1)
report("module raises", _calls_mod.fail, 7)
_calls_mod.set_name("changed")
report("module global", lambda: (_calls_mod.own_name(), _calls_mod.name, name))
report("callback raises", _calls_mod.call_back, _calls_mod.fail, 2)
print("main's globals after", name)

# ---- deep recursion, then calls work as before ------------------------------------------

def down(n):
    return down(n + 1)


for attempt in range(3):
    try:
        down(0)
    except RuntimeError:
        print("recursion error", attempt)
report("after recursion", a, 1)
