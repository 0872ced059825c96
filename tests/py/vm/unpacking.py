# Sequence unpacking: exact tuples and lists, other iterables, starred
# targets, and the count errors. CPython is the oracle.


def gen(n):
    yield from range(n)


a, b = 1, 2
print(a, b)
a, b = b, a
print(a, b)
a, b, c = [1, 2, 3]
print(a, b, c)
a, b, c = gen(3)
print(a, b, c)
a, b = "xy"
print(a, b)
(a, b), c = (1, 2), 3
print(a, b, c)
[a, [b, c]] = [4, (5, 6)]
print(a, b, c)
a, *b = range(1)
print(a, b)
*a, b = [1, 2, 3, 4]
print(a, b)
a, *b, c = gen(5)
print(a, b, c)
a, *b, c = (1, 2)
print(a, b, c)
*a, = gen(3)
print(a)
first, *middle, last = "hello"
print(first, middle, last)
for x, (y, *z) in [(1, (2, 3, 4)), (5, (6,))]:
    print(x, y, z)
d = {}
d["k"], d["v"] = 1, 2
print(sorted(d.items()))
x = [0, 0]
x[0], x[1] = x[1] + 1, x[0] + 2
print(x)

def exec_unpack(seq, n):
    a, b = seq
    return a, b


def starred(seq):
    a, *b, c = seq
    return a, b, c


for text, f in [
    ("a, b = [1]", lambda: exec_unpack([1], 2)),
    ("a, b = [1, 2, 3]", lambda: exec_unpack([1, 2, 3], 2)),
    ("a, b = gen(1)", lambda: exec_unpack(gen(1), 2)),
    ("a, b = gen(3)", lambda: exec_unpack(gen(3), 2)),
    ("a, b = 5", lambda: exec_unpack(5, 2)),
    ("a, *b, c = [1]", lambda: starred([1])),
    ("a, *b, c = gen(1)", lambda: starred(gen(1))),
]:
    try:
        f()
        print(text, "ok")
    except ValueError:
        print(text, "ValueError")
    except TypeError:
        print(text, "TypeError")


# The iterator is not consumed beyond the check for a surplus item.
it = iter([1, 2, 3, 4])
try:
    a, b = it
except ValueError:
    print("left over", list(it))

# A long unpack and a starred unpack of a long iterable.
vals = list(range(20))
v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15, v16, v17, v18, v19 = vals
print(v0, v19)
head, *tail = range(1000)
print(head, len(tail), tail[-1])
