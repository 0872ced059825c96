# Indexes beyond the machine word: out of range (IndexError), or clamped in
# a slice, never an OverflowError. CPython is the oracle.
import array
from collections import deque


def attempt(name, f):
    try:
        print(name, repr(f()))
    except Exception as e:
        print(name, type(e).__name__)


def set_item(seq, n):
    seq[n] = 0


def del_item(seq, n):
    del seq[n]


for n in (2**40, -2**40, 10**12, 2**31, 2**31 - 1, -2**31, 2**100, -2**100, 2**30, True):
    for name, seq in (("list", [1, 2]), ("tuple", (1, 2)), ("str", "ab"), ("str é", "éa"), ("bytes", b"ab"),
                      ("bytearray", bytearray(b"ab")), ("range", range(2)), ("array", array.array("i", [1, 2])),
                      ("deque", deque([1, 2], 5))):
        attempt("%s[%d]" % (name, n), lambda: seq[n])
        if name != "deque":
            attempt("%s[%d:]" % (name, n), lambda: seq[n:])
            attempt("%s[:%d]" % (name, n), lambda: seq[:n])
    attempt("list set %d" % n, lambda: set_item([1, 2], n))
    attempt("list del %d" % n, lambda: del_item([1, 2], n))
    attempt("bytearray set %d" % n, lambda: set_item(bytearray(2), n))
    attempt("list.index %d" % n, lambda: [1, 2, 1].index(1, n))
    if abs(n) < 2**63:
        attempt("list.pop %d" % n, lambda: [1, 2].pop(n))
        attempt("list.insert %d" % n, lambda: (lambda l: (l.insert(n, 9), l))([1, 2])[1])
print([1][2**40:2**41], "abc"[-10**12:10**12])
