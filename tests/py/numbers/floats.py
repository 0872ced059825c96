# Floats are single precision: repr and str give the shortest text (6 to 9
# digits) that reads back to the same value; formatting computes at most 9
# significant digits. The expected output is ours (floats.py.exp).

for x in (0.1, 1.0, 1e16, 1e15, 1e-5, 0.0001, -0.0, 0.0, float("inf"), float("-inf"), float("nan"), 1 / 3,
          2 / 3, 0.5, 100.0, 123456.0, 1e10, 3.5e-20, 1.5e38, 16777216.0, 2.0**-20):
    print(repr(x), str(x))

print(0.1 + 0.2, 0.1 * 3, 1.5 - 2.25, 7 / 2, 1 / 7, 2 ** -1, 2.0 ** 0.5, 10 ** -2)
print(-7.5 // 2, -7.5 % 2, 7.5 % -2, divmod(7.0, -2.0), divmod(-1.0, 3.0), 5.0 // 0.5, -0.0 % 3)
print(1e38 * 10, -1e38 * 10, 1e-30 * 1e-30, 2.0 ** 128, (2**64) / 3, 10**40 / 10**39)
print(1.0 == 1, 1 == 1.0, 2**40 == 2.0**40, 0.5 < 1, float("nan") == float("nan"), float("nan") != 1.0)
print(hash(2.0) == hash(2), hash(2.5) == hash(2), hash(-3.0) == hash(-3), hash(2.0**70) == hash(2**70))
print(abs(-2.5), -(1.5), +(-0.0), bool(0.0), bool(float("nan")), bool(-1e-30))

print(float("1.5"), float("  -2.5e3 "), float("inf"), float("-Infinity"), float("nan"), float(b"0.25"))
print(float(7), float(True), float(2**40), float("1_0.5"), float(".5"), float("5."), float("1e-46"))

print("%.3e" % 12345.678, "%.12f" % (1 / 3), "%.9f" % 0.1, "%g" % 1234567.0, "%.0f" % 2.5, "%.2f" % 0.125)
print("%e" % 0.0, "%10.3f|" % -3.14159, "%-10.2e|" % 1e-7, "%+.1f" % 2.25, "%.1f" % 9.96, "%.0e" % 9.96)
print("{:.3f}".format(2 / 3), "{:e}".format(1.5), "{:g}".format(1e-5), "{:.2%}".format(0.125), "{:>9.4g}|".format(3.14159))
print("{:f}".format(1e30), "{:.1f}".format(0.06), "{:G}".format(float("inf")), "{:+g}".format(0.0), "{:010.2f}".format(-1.5))

for text in ("1e", "1.2.3", "e5", "1j", "", "--1", "infinit"):
    try:
        float(text)
        print("accepted", repr(text))
    except ValueError:
        print("ValueError", repr(text))
for f in (lambda: 1.0 / 0, lambda: 1.0 // 0.0, lambda: 1.0 % 0, lambda: divmod(1.0, 0.0), lambda: 0.0 ** -1):
    try:
        f()
    except ZeroDivisionError:
        print("ZeroDivisionError")
