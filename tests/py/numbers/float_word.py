# A float object holds the nearest value whose two lowest mantissa bits are
# zero (ties to even) and reads it back exactly: every integer up to 2**22
# survives, and so do results built from them. Single precision by design,
# so the answers are checked in.
import struct


def word_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


print(1048577.0 - 1048577, float(9765625), (-1.0) ** 1048579.0, (-1.0) ** 1048578.0)
print(all(float(i) == i and int(float(i)) == i for i in range(2**22 - 5000, 2**22 + 1)))
print(all(float(-i) == -i for i in range(0, 5000)), float(2**22 + 2) == 2**22 + 2)
# Ties go to the even neighbour; beyond the last finite word lies infinity.
for n in (2**22 + 1, 2**22 + 3, 2**23 + 2, 2**23 + 6, 2**24 + 4, 2**24 + 12, 2**24 + 5):
    print(n, int(float(n)))
print(3.4028235e38, 3.4028232e38, -3.4028235e38, float("1e39"))
print(0.1 + 0.2, 1 / 3, 2 / 3, 0.1 * 3, 100 * 1.1)
print(hex(word_bits(0.1)), hex(word_bits(1 / 3)), hex(word_bits(3.141592653589793)))
x = 1.0
for i in range(50):
    x = x * 3 / 3
print(x, sum([0.1] * 10), 1e-45, 5e-45)
