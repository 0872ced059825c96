# Float arithmetic and comparisons that the interpreter loop does in line
# give the bits the float type gives (single precision, the word's two
# dropped mantissa bits), also for infinities, NaN, signed zeros and
# denormals, and division by zero still raises. The expected output was
# made by the full path (ours by design: single precision).
import struct


def bits(x):
    return struct.pack("<f", x).hex() if isinstance(x, float) else repr(x)


inf = float("inf")
values = [0.0, -0.0, 1.0, 1.5, -2.25, 0.1, 1 / 3, 3.0e38, -3.0e38, 1.0e-38, 1.0e-45, inf, -inf, float("nan")]
for a in values:
    row = []
    for b in values:
        for op in (lambda: a + b, lambda: a - b, lambda: a * b, lambda: a / b, lambda: a < b, lambda: a <= b,
                   lambda: a > b, lambda: a >= b, lambda: a == b, lambda: a != b):
            try:
                row.append(bits(op()))
            except ZeroDivisionError:
                row.append("ZeroDivisionError")
    print(bits(a), " ".join(row))

# In-place forms, and a loop accumulating in floats.
x = 0.5
x += 0.25
x *= 3.0
x -= 1.0
x /= 7.0
total = 0.0
for i in range(1000):
    total += 0.001 * i
print(bits(x), bits(total))
