def f(r):
    fs = []
    for i in r:
        fs.append(lambda: i)
    return fs
