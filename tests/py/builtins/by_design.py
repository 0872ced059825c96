# Where the built-in functions differ from CPython on purpose, with the
# expected output checked in (by_design.py.exp): pow() with a modulus, sum()
# of strings, print() to another object in one write, dir() inside a
# function, assigning over a builtin, the REPL printer, help(), and the order
# of the builtins table.
import builtins


def attempt(f):
    try:
        return repr(f())
    except Exception as e:
        return type(e).__name__ + ": " + str(e)


print(attempt(lambda: pow(2, 3, 5)), attempt(lambda: pow(2, 3, None)), pow(2, 3))
print(attempt(lambda: sum(["a", "b"], "")))


class Writer:
    def __init__(self):
        self.calls = []

    def write(self, text):
        self.calls.append(text)


w = Writer()
print("one", "call", sep=", ", file=w)
print(w.calls, attempt(lambda: print("x", file=5)), attempt(lambda: print("x", file=object())))


def lists_the_caller():
    local = 1
    return "local" in dir(), "lists_the_caller" in dir()


print(lists_the_caller())

# A builtin assigned over is restored by deleting the assignment.
builtins.len = lambda x: "shadowed"
print(len([1, 2]))
del builtins.len
print(len([1, 2]))

__repl_print__(None)
__repl_print__([1, "two"])
print(builtins._)


class Documented:
    size = 3


help()
help("modules")
help(Documented)
help(5)
names = list(builtins.__dict__)
print(names[:names.index("BaseException")])
print(names[-3:])
