x = 1
def f():
    return x
def h():
    y = x
    return y
