def f():
    x = 1
    def g():
        return x
    return g
def outer():
    v = 0
    def middle():
        def inner():
            return v
        return inner
    return middle
def counter():
    n = 0
    def inc():
        nonlocal n
        n += 1
        return n
    return inc
