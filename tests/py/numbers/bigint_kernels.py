# Big-integer arithmetic where the digit loops go wrong: operands of every
# length up to a few limbs and some long ones (odd and even digit counts),
# digits that carry or borrow across every boundary, divisions whose quotient
# digit is first estimated one too large, results stored over an operand,
# and long numbers to and from text. Compared with CPython.

special = (0, 1, 2, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF)


def from_digits(ds):
    return sum(d << 16 * k for k, d in enumerate(ds))


# Deterministic operands without the random module: a linear congruential
# sequence picks the digits.
state = 12345


def next_digit():
    global state
    state = (state * 1103515245 + 12345) % 2**31
    return special[(state >> 16) % len(special)]


values = []
for n in range(1, 10):
    for _ in range(3):
        ds = [next_digit() for _ in range(n - 1)] + [next_digit() or 1]
        values.append(from_digits(ds))
for n in (17, 32, 33, 64, 65):
    values += [(1 << 16 * n) - 1, 1 << 16 * (n - 1), from_digits([next_digit() for _ in range(n)]) | 1]
# Dividends and divisors that need the divisor added back.
values += [from_digits(ds) for ds in ((0, 0, 0x8000, 0x7FFF), (1, 0, 0x8000), (3, 0, 0x8000),
                                      (1, 0, 0x2000), (0, 0xFFFE, 0, 0x8000), (0xFFFF, 0, 0x8000))]
values += [-v for v in values[::4]]


def digest(x):
    return (x % 1000000007, x.bit_length(), x < 0)


def fold(digests):
    h = 0
    for m, bits, neg in digests:
        h = (h * 1000003 + m * 4099 + bits * 2 + neg) % 2**61
    return h


for a in values:
    row = []
    for b in values:
        row.append(digest(a + b))
        row.append(digest(a - b))
        row.append(digest(a * b))
        if b:
            q, r = divmod(a, b)
            row.append(digest(q))
            row.append(digest(r))
    print(digest(a), fold(row), row[:6])

# A result stored over its own operand, as augmented assignment does.
for a in values[::5]:
    for b in values[::7]:
        x = a
        x *= b
        x += a
        x -= b
        if b:
            x //= b
            y = a
            y %= b
        else:
            y = 0
        print(digest(x), digest(y))
x = 3**500
x *= x
print(digest(x), x == 3**1000)

# Small factors on both sides of a long number, as a spigot uses them.
big = 7**3000
for k in (1, 2, 3, 9, 10, 0xFFFF, 0x10000, 0xFFFFFFFF, 0x100000000, 2**48 + 3):
    print(k, digest(big * k), digest(k * big), digest(big // k), digest(big % k), digest(big + k), digest(big - k))

# Text in several bases, both ways, for long numbers.
for v in (3**2000, -(7**1500), 10**999, 10**1000 - 1, 2**4000 - 1):
    for base, spec in ((2, "b"), (8, "o"), (16, "x")):
        text = ("{:" + spec + "}").format(v)
        assert int(text, base) == v
        print(base, len(text), text[:20], text[-20:])
    text = str(v)
    assert int(text) == v
    assert int("_".join(text[i:i + 7] for i in range(0, len(text), 7)).lstrip("-_") or "0") == abs(v)
    print(len(text), text[:30], text[-30:], "{:,}".format(v)[-30:])


# The digits of pi by a spigot: every operation above on growing numbers.
def pi_digits(count):
    q, r, t, k, n, l = 1, 0, 1, 1, 3, 3
    digits = []
    while len(digits) < count:
        if 4 * q + r - t < n * t:
            digits.append(n)
            q, r, t, k, n, l = 10 * q, 10 * (r - n * t), t, k, (10 * (3 * q + r)) // t - 10 * n, l
        else:
            q, r, t, k, n, l = q * k, (2 * q + r) * l, t * l, k + 1, (q * (7 * k + 2) + r * l) // (t * l), l + 2
    return digits


print("".join(str(d) for d in pi_digits(300)))
