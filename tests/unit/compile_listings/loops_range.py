for i in range(10):
    pass
for i in range(n, m):
    pass
for i in range(10, 0, -2):
    pass
for i in range(0, 10, 0):
    pass
for i in range(0, n, step):
    pass
for i in range(3):
    if i:
        break
else:
    done()
