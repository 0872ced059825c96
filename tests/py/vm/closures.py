# Closures and cells: late binding, nonlocal, cells outliving their frame.

# Closures over a loop variable see its last value (one cell per scope).
fs = []
for i in range(3):
    fs.append(lambda: i)
print([f() for f in fs])

# A default argument captures the value at definition time instead.
fs = [lambda i=i: i for i in range(3)]
print([f() for f in fs])


def make_counter():
    count = 0

    def inc(step=1):
        nonlocal count
        count += step
        return count

    def get():
        return count

    return inc, get


inc, get = make_counter()
inc()
inc(10)
print(get())
inc2, get2 = make_counter()
print(inc2(), get(), get2())


# The cell keeps the value after the outer function returned, and a rebind in
# the outer scope before the call is visible to the closure.
def outer():
    x = "first"

    def read():
        return x

    x = "second"
    return read


print(outer()())


# Three levels: the middle function only passes the cell through.
def level1():
    v = 1

    def level2():
        def level3():
            return v + 1
        return level3

    return level2()


print(level1()())


# A parameter that is also a cell, and a closure over *args.
def param_cell(a, *rest):
    def show():
        return a, rest
    a += 1
    return show


print(param_cell(1, 2, 3)())


# Reading a closed-over variable before the outer scope assigned it.
def early():
    def read():
        return late

    try:
        read()
    except NameError:
        print("NameError before assignment")
    late = 5
    return read()


print(early())


# Deleting a cell variable.
def deleted():
    y = 1

    def read():
        return y

    del y
    try:
        read()
    except NameError:
        print("NameError after del")


deleted()

# Comprehensions have their own scope but close over the enclosing one.
base = 10


def comp():
    k = 3
    return [x * k + base for x in range(3)], {x: k for x in "ab"}, list(x + k for x in range(2))


print(comp())


# Closures inside generators and generators inside closures.
def gen_factory(n):
    def gen():
        for i in range(n):
            yield lambda: i * n
    return gen


print([f() for f in gen_factory(3)()])


# Many closed-over values.
def wide():
    a, b, c, d, e, f, g = 1, 2, 3, 4, 5, 6, 7

    def inner(x, y=0, *z, **w):
        return a + b + c + d + e + f + g + x + y + sum(z) + sum(w.values())

    return inner


w = wide()
print(w(1), w(1, 2), w(1, 2, 3, 4), w(1, k=5))
print(w.__name__)
