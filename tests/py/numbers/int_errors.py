# What integer operations raise: the exception types, as CPython raises them.


def raises(f):
    try:
        f()
    except Exception as e:
        return type(e).__name__
    return "no exception"


cases = [
    lambda: 1 // 0,
    lambda: 1 % 0,
    lambda: divmod(2**70, 0),
    lambda: 2**70 // 0,
    lambda: 5 / 0,
    lambda: 2**70 / 0,
    lambda: 1 << -1,
    lambda: 2**70 >> -1,
    lambda: int("0777", 0),
    lambda: int("9", 8),
    lambda: int("", 10),
    lambda: int("1.5"),
    lambda: int("12", 1),
    lambda: int("12", 37),
    lambda: int(float("nan")),
    lambda: int(float("inf")),
    lambda: int(None),
    lambda: int([1]),
    lambda: int(5, 10),
    lambda: (256).to_bytes(1, "big"),
    lambda: (-1).to_bytes(1, "big"),
    lambda: (128).to_bytes(1, "big", signed=True),
    lambda: (-129).to_bytes(1, "big", signed=True),
    lambda: (1).to_bytes(-1, "big"),
    lambda: (1).to_bytes(1, "middle"),
    lambda: int.from_bytes(b"1", "middle"),
    lambda: 2**70 + "a",
    lambda: 2**70 < "a",
    lambda: 5 & 1.5,
]
for f in cases:
    print(raises(f))
