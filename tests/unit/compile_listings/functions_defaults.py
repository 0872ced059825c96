def f(a=1, *, b=2):
    pass
def g(a, b=1, *args, c, d=3, **kw):
    return a
h = lambda x, y=2: x + y
