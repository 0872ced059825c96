# Name resolution the compiler decides (CPython is the oracle): module and
# class bodies look names up, functions use locals, cells and globals.

x = "global x"


def reads_global():
    return x


def shadows():
    x = "local x"
    return x


def declares_global():
    global x
    x = "rebound by a function"


print(reads_global(), shadows())
declares_global()
print(x)


def closure_chain():
    v = 1

    def middle():
        def inner():
            return v

        return inner

    v = 2
    return middle()


print(closure_chain()())


def nonlocal_counter():
    n = 0

    def inc():
        nonlocal n
        n += 1
        return n

    return inc


c = nonlocal_counter()
print(c(), c(), c())


def parameter_cell(a, b=10, *args, k=5, **kw):
    # parameters that inner functions close over keep their slots
    def show():
        return a, b, args, k, kw

    a = a * 2
    return show


print(parameter_cell(1)())
print(parameter_cell(1, 2, 3, 4, k=6, z=7)())


class Scoped:
    y = 1
    z = y + 1
    values = [y for _ in range(2)] if False else None

    def method(self):
        return x, self.y


print(Scoped.y, Scoped.z, Scoped().method()[1])


def class_in_function():
    hidden = "from the function"

    class Inner:
        seen = hidden

        def get(self):
            return hidden

    return Inner.seen, Inner().get()


print(class_in_function())


class Base:
    def who(self):
        return "Base"


class Derived(Base):
    def who(self):
        return "Derived over " + super().who()

    def klass(self):
        return __class__.__name__


print(Derived().who(), Derived().klass())


def unbound():
    try:
        print(later)
    except NameError:
        print("NameError before the assignment")
    later = 1
    return later


print(unbound())


def annotated():
    v: int
    try:
        return v
    except NameError:
        return "unbound annotated local"


print(annotated())


def walrus_in_comprehension(data):
    [last := item for item in data]
    return last


print(walrus_in_comprehension([3, 4, 5]))
total = [acc := 0] and [acc := acc + n for n in range(5)]
print(total, acc)


def deletes():
    a = 1
    del a
    try:
        a
    except NameError:
        return "deleted"


print(deletes())

lam = lambda q, r=2: q * r
print(lam(3), lam(3, 3), (lambda *a, **k: (a, sorted(k)))(1, 2, z=3))
