# Exceptions through every exit path of try/except/else/finally and with,
# exception chaining, and the bare raise. CPython is the oracle.


def flow(kind):
    log = []
    try:
        log.append("try")
        if kind == "raise":
            raise ValueError(kind)
        if kind == "return":
            return log + ["returned"]
        if kind == "other":
            raise KeyError(kind)
    except ValueError:
        log.append("except")
    else:
        log.append("else")
    finally:
        log.append("finally")
    log.append("after")
    return log


for kind in ["none", "raise", "return"]:
    print(kind, flow(kind))
try:
    flow("other")
except KeyError as e:
    print("other escaped", e.args)


# return in finally replaces the value (and swallows an exception).
def finally_return():
    try:
        return "try"
    finally:
        return "finally"


def finally_swallows():
    try:
        raise ValueError
    finally:
        return "swallowed"


print(finally_return(), finally_swallows())


# break and continue through finally and with blocks.
class Manager:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow

    def __enter__(self):
        print("enter", self.name)
        return self.name.upper()

    def __exit__(self, typ, value, tb):
        print("exit", self.name, typ.__name__ if typ else None, value.args if value else None)
        return self.swallow


for i in range(3):
    try:
        if i == 0:
            continue
        if i == 2:
            break
        print("body", i)
    finally:
        print("finally", i)

for i in range(3):
    with Manager("loop") as m:
        print("inside", m, i)
        if i == 1:
            break

while True:
    try:
        try:
            break
        finally:
            print("inner finally")
    finally:
        print("outer finally")


def return_through():
    for x in [1, 2]:
        with Manager("ret"):
            try:
                return "from " + str(x)
            finally:
                print("finally before return")


print(return_through())

with Manager("swallow", swallow=True):
    raise ValueError("gone")
print("after swallow")
try:
    with Manager("pass on"):
        raise KeyError("kept")
except KeyError as e:
    print("got", e.args)

with Manager("a") as a, Manager("b") as b:
    print(a, b)


# A finally that itself breaks out (legal since 3.8) and continue in finally.
def finally_break():
    for i in range(3):
        try:
            raise ValueError(i)
        finally:
            if i == 1:
                break
            continue
    return i


print("finally break", finally_break())


# Exception chaining.
def chained():
    try:
        raise ValueError("first")
    except ValueError:
        raise KeyError("second")


try:
    chained()
except KeyError as e:
    print("context", type(e.__context__).__name__, e.__context__.args, e.__cause__, e.__suppress_context__)


def raised_inside_handler():
    try:
        1 / 0
    except ZeroDivisionError:
        [][1]


try:
    raised_inside_handler()
except IndexError as e:
    print("context of a call's error", type(e.__context__).__name__)

try:
    try:
        raise ValueError("a")
    except ValueError as a:
        raise KeyError("b") from a
except KeyError as e:
    print("cause", type(e.__cause__).__name__, e.__suppress_context__)

try:
    try:
        raise ValueError("a")
    except ValueError:
        raise KeyError("b") from None
except KeyError as e:
    print("from None", e.__cause__, e.__suppress_context__)

try:
    raise KeyError from ValueError
except KeyError as e:
    print("cause class", type(e.__cause__).__name__)

def raise_from_int():
    raise KeyError from 5


try:
    raise_from_int()
except TypeError:
    print("raise from 5: TypeError")


# Bare raise: re-raises the handled exception; outside a handler it fails.
def reraise():
    try:
        raise ValueError("again")
    except ValueError:
        raise


try:
    reraise()
except ValueError as e:
    print("re-raised", e.args)

try:
    raise
except RuntimeError:
    print("bare raise outside a handler: RuntimeError")


def nested_reraise():
    try:
        raise ValueError("outer")
    except ValueError:
        try:
            raise KeyError("inner")
        except KeyError:
            pass
        raise  # still the ValueError


try:
    nested_reraise()
except ValueError as e:
    print("nested re-raise", e.args)

# raise with classes and non-exceptions.
for thing in [ValueError, ValueError("x"), 5, "text", object]:
    try:
        raise thing
    except TypeError:
        print("TypeError for", type(thing).__name__)
    except ValueError as e:
        print("raised", type(e).__name__, e.args)

# except with tuples, and a tuple holding a non-exception.
for exc in [ValueError, KeyError, IndexError]:
    try:
        try:
            raise exc
        except (ValueError, KeyError) as e:
            print("tuple caught", type(e).__name__)
    except IndexError:
        print("not in the tuple")
try:
    try:
        raise KeyError
    except (ValueError, 5):
        print("unreachable")
except TypeError:
    print("except (ValueError, 5): TypeError")


# The name bound by except is deleted after the handler, also when it raises.
def except_name():
    try:
        raise ValueError
    except ValueError as err:
        pass
    try:
        err
    except NameError:
        print("except name deleted")


except_name()


# Exceptions through generators and nested function frames keep unwinding.
def deep(n):
    if n == 0:
        raise LookupError("deep")
    try:
        deep(n - 1)
    finally:
        if n % 10 == 0:
            print("unwinding", n)


try:
    deep(15)
except LookupError as e:
    print("caught", e.args)

# Catching by base class.
for exc in [ZeroDivisionError, OverflowError, KeyError, IndexError, NotImplementedError]:
    try:
        raise exc
    except ArithmeticError:
        print(exc.__name__, "is ArithmeticError")
    except LookupError:
        print(exc.__name__, "is LookupError")
    except RuntimeError:
        print(exc.__name__, "is RuntimeError")

# assert.
try:
    assert 1 == 2, "message"
except AssertionError as e:
    print("assert", e.args)
