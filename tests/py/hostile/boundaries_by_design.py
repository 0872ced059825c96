# round() with digits at the edges of (and beyond) the machine word, and
# %-formatting with the most negative width and precision, whose negation
# was undefined. CPython computes 10 ** (2 ** 31) for some of these (for
# minutes), so the answers are checked in.
for value in (12345, -12345, 1.5, -2.5, 5):
    for digits in (-2**31, -2**31 + 1, -2**63, 2**31 - 1, 2**31, 2**63, -10, -1):
        print(value, digits, round(value, digits))

for args in ((-2**31, -2**31, "x"), (-2**31 + 1, 2, "xy"), (-5, 1, "xy"), (3, -2**31, "xy")):
    try:
        print(repr("%*.*s|" % args))
    except MemoryError:
        print(args, "MemoryError")
