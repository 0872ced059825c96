# Counters and lengths at the edges of the machine word: enumerate counting
# past the largest word (a signed counter overflowed), and deletions and
# empty assignments on empty views, arrays and bytearrays (a memmove from a
# null storage). CPython is the oracle.
import array

for start in (2**31 - 1, 2**30 - 1, -2**31 - 1, -2**30, 2**64, True):
    print(start, list(enumerate("abc", start)))
print(list(enumerate("ab", start=2**31 - 2)))
try:
    enumerate("a", 1.5)
except TypeError:
    print("TypeError")

makers = (("empty view", lambda: memoryview(bytearray())), ("view", lambda: memoryview(bytearray(b"abc"))),
          ("bytearray", lambda: bytearray()), ("array", lambda: array.array("i")),
          ("array 2", lambda: array.array("i", [1, 2])))
for name, make in makers:
    for sl in (slice(0, 0), slice(0, 1), slice(1, 1), slice(None)):
        x = make()
        try:
            del x[sl]
            print(name, sl, "deleted", len(x))
        except Exception as e:
            print(name, sl, type(e).__name__)
        x = make()
        try:
            x[sl] = b"" if not isinstance(x, array.array) else array.array("i")
            print(name, sl, "assigned", len(x))
        except Exception as e:
            print(name, sl, type(e).__name__)
