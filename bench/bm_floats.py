# A float-heavy numeric kernel of the kind a board runs between sensor reads:
# a moving-average and IIR filter over a synthetic signal, a small matrix
# multiply, and Newton square roots, with math functions in the loop.
import math
import sys


def signal(n):
    return [math.sin(i * 0.05) * 10.0 + math.cos(i * 0.31) * 2.0 + (i % 7) * 0.25 for i in range(n)]


def filters(xs):
    alpha = 0.125
    y = 0.0
    window = [0.0] * 8
    acc = 0.0
    peak = 0.0
    for i, x in enumerate(xs):
        y += alpha * (x - y)
        j = i & 7
        acc += x - window[j]
        window[j] = x
        avg = acc * 0.125
        d = abs(y - avg)
        if d > peak:
            peak = d
    return peak


def matmul(a, b, n):
    out = []
    for i in range(n):
        row = a[i]
        res = [0.0] * n
        for k in range(n):
            aik = row[k]
            bk = b[k]
            for j in range(n):
                res[j] += aik * bk[j]
        out.append(res)
    return out


def newton(v):
    x = v if v > 1.0 else 1.0
    for _ in range(12):
        x = 0.5 * (x + v / x)
    return x


rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 1500
n = 12
a = [[(i * n + j) % 5 * 0.5 - 1.0 for j in range(n)] for i in range(n)]
b = [[math.sqrt(i + j + 1.0) for j in range(n)] for i in range(n)]
xs = signal(2000)
score = 0
for r in range(rounds):
    peak = filters(xs)
    m = matmul(a, b, n)
    root_err = 0.0
    for v in xs[::10]:
        v = abs(v) + 0.5
        root_err += abs(newton(v) - math.sqrt(v))
    # Single-precision floats drift from double precision: keep coarse figures.
    score += int(peak) + int(m[r % n][(r * 5) % n]) + (root_err < 0.01 * len(xs))
print(score)
