del a
del a.b
del a[i]
del a, (b, c), [d]
