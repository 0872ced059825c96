# Slices written straight into a subscript (x[a:b], x[a:b] = v) of str,
# bytes, list and tuple, beside their subclasses and types that keep the
# slice they are given: bounds that are objects with __index__ (running
# Python code while the slice is in use), a collection inside it, errors,
# and a slice kept by __getitem__. Compared with CPython.
import gc


class Index:
    def __init__(self, n):
        self.n = n

    def __index__(self):
        # Garbage and a collection while the subscript reads its bounds.
        junk = [[i] * 3 for i in range(50)]
        gc.collect()
        return self.n + len(junk) - 50


class Keeper:
    def __getitem__(self, s):
        self.kept = s
        return "kept"


class SubList(list):
    pass


text = "abcdefghij" * 3
heap = "".join(["xy", "z"] * 6)
for o in (text, heap, b"0123456789", [1, 2, 3, 4, 5, 6], (1, 2, 3, 4, 5), SubList([9, 8, 7]), bytearray(b"qrstu")):
    print(o[1:4], o[:2], o[3:], o[-3:-1], o[Index(1):Index(3)], o[:], o[5:2])
print(text[:] is text, heap[:] is heap, b"xy"[0:2])

lst = list(range(10))
lst[2:5] = ["a", "b"]
print(lst)
lst[Index(0):Index(2)] = (7, 8, 9)
print(lst)
lst[:] = lst
print(lst)
sub = SubList(range(5))
sub[1:3] = []
print(sub, type(sub[1:]).__name__)

k = Keeper()
print(k[1:2], k.kept, k.kept.start, k.kept.stop)
for o, v in (("abc", "x"), ((1, 2), [3])):
    try:
        o[0:1] = v
    except TypeError as e:
        print("TypeError")  # the wording is our own
try:
    [1, 2][1:2:0]
except ValueError as e:
    print("ValueError", e)
