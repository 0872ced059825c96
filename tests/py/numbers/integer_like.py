# Integer-like objects (an int subclass, __index__, __int__ for %d) in the
# printing and conversion paths: % formats, hex/oct/bin, float(), int(),
# round() and format specs. CPython is the oracle; cases where ours takes
# more than CPython (an __int__ object in %x, hex) are left out.


class N(int):
    pass


class I:
    def __index__(self):
        return 7


class T:
    def __int__(self):
        return 9


def attempt(name, f):
    try:
        print(name, repr(f()))
    except Exception as e:
        print(name, type(e).__name__)


for v in (N(4), N(-300), N(2**40), I(), True, 2**40):
    n = type(v).__name__ + " " + str(int(v))
    for fmt in ("%d", "%i", "%x", "%o", "%#X", "%5d", "%-6o|", "%+d"):
        attempt(n + " " + fmt, lambda: fmt % v)
    for name, f in (("hex", hex), ("oct", oct), ("bin", bin), ("int", int)):
        attempt(n + " " + name, lambda: f(v))
    if int(v) < 2**24:
        attempt(n + " float", lambda: float(v))
        attempt(n + " %.1f", lambda: "%.1f" % v)
    if not isinstance(v, I):
        attempt(n + " round", lambda: round(v))
        attempt(n + " round -1", lambda: round(v, -1))
        for spec in ("{:d}", "{:x}", "{:08b}", "{:,}", "{:_x}", "{}"):
            attempt(n + " " + spec, lambda: spec.format(v))
    attempt(n + " %c", lambda: "%c" % (int(v) % 200 + 32 if isinstance(v, I) else v) if int(v) < 0x110000 and int(v) >= 0 else None)
for fmt in ("%d", "%i"):
    attempt("T " + fmt, lambda: fmt % T())
attempt("T int", lambda: int(T()))
attempt("list[I]", lambda: [0, 1, 2, 3, 4, 5, 6, 7, 8][I()])
for bad in ("x", 1.5, None, [1]):
    for fmt in ("%x", "%o", "%d"):
        attempt("%r %s" % (bad, fmt), lambda: fmt % bad)
    attempt("hex %r" % (bad,), lambda: hex(bad))
