# Control flow through exception blocks: break, continue and return leaving
# try, finally and with blocks, and what the handlers see (CPython is the
# oracle).


class Manager:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow

    def __enter__(self):
        print("enter", self.name)
        return self.name

    def __exit__(self, kind, value, tb):
        print("exit", self.name, kind.__name__ if kind else None)
        return self.swallow


def break_through_finally():
    for i in range(5):
        try:
            if i == 2:
                break
        finally:
            print("finally", i)
    return i


print(break_through_finally())


def continue_through_with():
    out = []
    for i in [1, 2, 3]:
        with Manager(i):
            if i == 2:
                continue
            out.append(i)
    return out


print(continue_through_with())


def return_through_nested():
    try:
        with Manager("outer"):
            try:
                return "value"
            finally:
                print("inner finally")
    finally:
        print("outer finally")


print(return_through_nested())


def return_in_finally_wins():
    try:
        return 1
    finally:
        return 2


print(return_in_finally_wins())


def break_in_except():
    while True:
        try:
            raise ValueError("x")
        except ValueError:
            break
    return "out"


print(break_in_except())


def nested_loops_with_handlers():
    found = []
    for a in range(3):
        for b in range(3):
            try:
                if b == 1:
                    continue
                if a == 2:
                    break
                found.append((a, b))
            finally:
                found.append("f")
        else:
            found.append("else")
    return found


print(nested_loops_with_handlers())


def exception_name_is_deleted():
    try:
        raise KeyError("k")
    except KeyError as e:
        saved = e
    try:
        e
    except NameError:
        return "deleted", type(saved).__name__


print(exception_name_is_deleted())


def handler_raises():
    try:
        try:
            raise ValueError("first")
        except ValueError as e:
            raise TypeError("second")
    except TypeError as t:
        return type(t.__context__).__name__


print(handler_raises())


def swallowing_manager():
    with Manager("quiet", swallow=True):
        raise RuntimeError("hidden")
    return "continued"


print(swallowing_manager())


def except_order():
    for exc in (KeyError, IndexError, ZeroDivisionError, OSError):
        try:
            raise exc()
        except (KeyError, IndexError) as e:
            print("lookup", type(e).__name__)
        except ZeroDivisionError:
            print("arith")
        except:
            print("other")
        else:
            print("no exception")
        finally:
            print("done")


except_order()


def generator_with_finally():
    try:
        yield 1
        yield 2
    finally:
        print("generator cleanup")


g = generator_with_finally()
print(next(g))
g.close()


def while_else(n):
    while n > 0:
        n -= 1
        if n == 10:
            break
    else:
        return "else ran"
    return "broke"


print(while_else(3), while_else(20))


def conditional_chains(v):
    if v < 0:
        return "neg"
    elif v == 0:
        return "zero"
    elif 0 < v < 10:
        return "small"
    else:
        return "big"


print([conditional_chains(v) for v in (-1, 0, 5, 50)])
print(1 < 2 < 3, 3 > 2 > 5, 1 < 2 > 1 == 1, (0 or []) or "x", 1 and 0 and 2, not 0)

try:
    assert 1 == 2, "the message"
except AssertionError as e:
    print("assert", e.args)
