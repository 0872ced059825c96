def f(a, *args, b, **kw):
    return a, b, args, kw
def g(*, k):
    return k
