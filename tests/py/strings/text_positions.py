# Character positions in texts built at run time, ASCII-only and not, long and
# short: indexing, slicing, len, searches with bounds and the positions they
# return must count characters either way (CPython is the oracle).
class Text(str):
    pass


ascii_long = "".join(["k%d:%d," % (i, i * 7) for i in range(300)])
mixed_late = ascii_long + "é€"
mixed_early = "ü" + ascii_long
texts = [
    ("ascii", ascii_long),
    ("mixed-late", mixed_late),
    ("mixed-early", mixed_early),
    ("decoded-ascii", bytes(ascii_long, "utf-8").decode()),
    ("decoded-mixed", str(bytes(mixed_early, "utf-8"), "utf-8")),
    ("sliced", mixed_late[5:]),
    ("subclass", Text(mixed_early)),
    ("short", "ab" + "c"),
]
for name, t in texts:
    n = len(t)
    print(name, n, len(t[3:]), t[0], t[1], t[-1], t[-2], t[n // 2], t[-n])
    print(" ", t[10:20], t[-12:-3], t[n - 4:], t[:4], t[-3:100], repr(t[n:]), repr(t[5:2]))
    print(" ", t.find(":"), t.find(":", 500), t.find(":", -40), t.rfind(","), t.rfind(",", 0, 100))
    print(" ", t.index("k2", 7), t.count(","), t.count(",", 100, 200), t.startswith("k1", 6), t.endswith("€", -1))
    print(" ", t.find("€"), t.find("é", 10, n), t.index(t[n - 2:]), sum(1 for _ in t), list(t[-3:]))
    print(" ", {t[2:9]: 1}.get(t[2:9]), t[2:9] == "".join(t[2:9]), hash(t[:3]) == hash(t[0] + t[1] + t[2]))
    for i in [n, -n - 1, 10 ** 6]:
        try:
            t[i]
        except IndexError:
            print("  IndexError", i - n)
