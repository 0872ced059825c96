# Integers of every size: arithmetic across the small/big boundary, floor
# division and modulo, shifts and bit operations on negative values, powers,
# conversions and text. Compared with CPython.

edges = [0, 1, 2, 7, 0xFFFF, 0x10000, 2**30 - 1, 2**30, 2**31 - 1, 2**31, 2**32, 2**63, 2**64 - 1, 2**64,
         3**50, 10**25 + 7]
values = []
for e in edges:
    values.append(e)
    if e:
        values.append(-e)

for a in values:
    for b in values:
        row = [a + b, a - b, a * b, a & b, a | b, a ^ b, a < b, a <= b, a == b, a != b, a > b, a >= b]
        if b:
            row += [a // b, a % b, divmod(a, b)]
        print(a, b, row)

for a in values:
    shifts = []
    for s in (0, 1, 15, 16, 17, 29, 30, 31, 32, 33, 64, 100):
        shifts.append((a << s, a >> s))
    print(a, -a, ~a, abs(a), +a, a.bit_length(), shifts)

# The boundaries of small integers, both ways.
print(1073741823 + 1, -1073741823 - 1, -1073741824 - 1, (2**40) - (2**40 - 5))
print(1 << 30, 1 << 31, -1 << 31, -1 << 30, 3 ** 25, 3 ** 40, (-3) ** 41, 2 ** 64, -(-1073741824))
print(-7 // 2, -7 % 2, 7 // -2, 7 % -2, (2**100 + 1) // -2, (2**100 + 1) % -2, divmod(-(2**70), 3))
print(-(2**40) >> 1, -5 >> 1, ~(2**40), -1 >> 100, (-2**40) & 0xFF, (-1) | (2**40), (2**40) ^ -1)
print(2**100 // 2**99, 2**100 % 2**99, (-2**100) // 2**99, 2**64 // -1, 0 // 5, -0 % 7)

# Powers by squaring, with results that overflow a machine word part way.
for base in (2, 3, -3, 10, 12345, -65536, 2**31 - 1):
    print([base ** e for e in (0, 1, 2, 5, 13, 31, 32, 33)])

# Equal values hash alike, whatever their form.
for v in values:
    assert hash(v) == hash(v + 0) == hash(int(str(v)))
print(hash(1) == hash(True), hash(-1) == hash(-1 + 0))

# Conversions to and from bytes.
print((255).to_bytes(1, "big"), (1).to_bytes(2, "little"), (-1).to_bytes(2, "little", signed=True))
print((2**64 - 1).to_bytes(8, "big"), (-2**63).to_bytes(8, "big", signed=True), (0).to_bytes(3, "big"))
print((1024).to_bytes(4, "little"), (-129).to_bytes(2, "big", signed=True), (127).to_bytes(1, "big", signed=True))
print(int.from_bytes(b"\x01\x00", "little"), int.from_bytes(b"\x01\x00", "big"), int.from_bytes(b"", "big"))
print(int.from_bytes(b"\xff" * 9, "big"), int.from_bytes(b"\x00\x00\x00\x00\x40", "little"),
      int.from_bytes(bytes(range(1, 20)), "little"))
for v in values:
    if v >= 0:
        n = (v.bit_length() + 7) // 8
        assert int.from_bytes(v.to_bytes(n, "big"), "big") == v
        assert int.from_bytes(v.to_bytes(n + 1, "little"), "little") == v

# Text in and out.
print(int("ff", 16), int("0b101", 0), int("  -42  "), int("0x1F", 0), int("000", 0), int("1_000"),
      int("zz", 36), int("-0o17", 0), int(b"123"), int("99999999999999999999999999"))
print(int(2.9), int(-2.9), int(True), int(), int(2.0**40), int(-0.5), int(2**70 + 0))
print("{:,}".format(2**40), "{:_x}".format(2**40), "{:x}".format(-2**70), "{:#o}".format(2**33),
      "{:b}".format(2**33 + 5), "{:_b}".format(255), "{:08d}".format(-2**20), "{:,}".format(-1234567))
print(hex(2**64), oct(-2**40), bin(2**31), str(-10**30), repr(2**99))
print(len(str(2**10000)), str(3**2000)[:40], str(7**3000)[-40:])
big = int("7" * 2000)
assert int(str(big)) == big and str(big) == "7" * 2000
print(big % 1000000007, big // 10**1990, (big * big) % (10**9 + 9), big.bit_length())
