# array, bytearray and memoryview: construction, mutation, slicing that shares
# memory, operators. CPython is the oracle.
from array import array

for code, init in (("b", [-1, 2]), ("B", [1, 255]), ("h", [-300, 300]), ("H", [65535]), ("i", [1, 2]),
                   ("I", [4294967295]), ("l", [-5]), ("L", [7]), ("q", [-(1 << 40)]), ("Q", [1 << 63]),
                   ("f", [1.5, -2.0]), ("d", [0.25])):
    a = array(code, init)
    print(a, len(a), list(a), a[0], a[-1], bool(a), bool(array(code)))
print(array("f"), array("i"))

a = array("h", [1, 2, 3])
a.append(4)
a.extend([5, 6])
a.extend(array("h", [7]))
a[0] = -1
print(a, a[1:3], a[:], a + array("h", [9]), len(a * 2))
a += array("h", [8])
print(a, a == array("h", [-1, 2, 3, 4, 5, 6, 7, 8]), a == array("h", [1]))
print(array("b", b"\x01\xff"), array("h", b"\x01\x00\x02\x00"))

b = bytearray(b"abc")
b[1:2] = b"XYZ"
print(b, len(b), b[0], b[-1], b[1:3])
b.append(33)
b.extend(b"!?")
b[0] = 65
print(b, b"XY" in b, b"zz" in b, bytearray(3), bytearray([1, 2, 255]), bytearray(b"hi") + b"!")
del b[0:2]
print(b, b == b"YZc!!?", b < bytearray(b"Z"))
print(bytearray("héllo", "utf-8"), bytearray(b"ab") * 3, bytearray(), bytes(bytearray(b"x")))

# A memoryview slice shares memory with its source.
data = bytearray(b"0123456789")
m = memoryview(data)
s = m[2:6]
s[0] = ord("A")
print(data, len(s), s[1], bytes(s), bytes(m[::1][7:]))
m[0:2] = b"ZZ"
print(data)
print(len(memoryview(b"abcd").cast("H")), list(memoryview(bytearray(b"\x01\x00\x02\x00")).cast("H")))
print(list(memoryview(array("i", [10, 20, 30]))[1:]))

# Errors: values that do not fit, bad codes, read-only views.
def store_into_read_only_view():
    view = memoryview(b"ab")[0:1]
    view[0] = 1

for make in (lambda: array("B", [-1]), lambda: array("h", [40000]),
             lambda: array("z"), lambda: bytearray("text"), store_into_read_only_view):
    try:
        make()
        print("no error")
    except Exception as e:
        print(type(e).__name__)
