# Big-integer arithmetic: digits of pi by a spigot on arbitrary-size integers,
# and a factorial converted to decimal text.
import sys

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

def factorial_digits(n):
    f = 1
    for i in range(2, n + 1):
        f *= i
    return len(str(f))

count = int(sys.argv[1]) if len(sys.argv) > 1 else 2500
d = pi_digits(count)
print("".join(str(x) for x in d[:20]), sum(d), factorial_digits(800))
