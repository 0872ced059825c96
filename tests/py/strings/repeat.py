# Repetition of every sequence kind (str, bytes, list, tuple, array) shares
# one copying helper: counts at the edges, lengths 0, 1 and more. Compared
# with CPython.
import array

for base in ["", "a", "ab", "é€x", b"", b"z", b"xyz", [], [1], [1, "a", None], (), (2,), (1, 2, 3),
             array.array("b", [1, 2]), array.array("i", [7])]:
    row = []
    for times in [-3, 0, 1, 2, 3, 7, 64, 1000]:
        r = base * times
        built = base[:0]
        for _ in range(times):
            built = built + base
        row.append((len(r), r == built))
    print(type(base).__name__, len(base), row, list(base * 3))
print("ab" * 5, 3 * "xy", [0] * 5, (None,) * 3, b"-" * 4, 2 * [1, 2])
big = [True] * 20001
print(len(big), big[0], big[-1], all(big), ("ab" * 5000).count("ba"))
