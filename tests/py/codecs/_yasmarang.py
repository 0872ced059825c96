"""An independent model of the random module's generator and functions,
written from their description (yasmarang, rejection sampling, 23-bit
floats), for random_model.py: under CPython it stands in for the module."""

MASK = 0xFFFFFFFF
UNSEEDED = 0xEDA4BABA


def _rotl(x, n):
    return (x << n | x >> (32 - n)) & MASK


class Yasmarang:
    def __init__(self):
        self.pad, self.n, self.d, self.dat = UNSEEDED, 69, 233, 0

    def seed(self, s):
        if not isinstance(s, int):
            raise TypeError("an integer is required")
        self.pad, self.n, self.d, self.dat = s & MASK, 69, 233, 0

    def _next(self):
        if self.pad == UNSEEDED:
            import os
            self.pad = int.from_bytes(os.urandom(4), "little")
        a = (self.dat + self.d * self.n + self.pad) & MASK
        self.pad = _rotl(a, 3)
        self.n = self.pad | 2
        self.d ^= _rotl(a, 2)
        self.dat = (self.dat ^ (self.d >> 8) ^ self.pad ^ 1) & 0xFF
        return (self.pad ^ (self.pad >> 18) ^ (self.d << 5) ^ (self.dat << 1)) & MASK

    def getrandbits(self, k):
        if not 0 <= k <= 32:
            raise ValueError()
        return self._next() & ((1 << k) - 1) if k else 0

    def _below(self, n):
        mask = (1 << n.bit_length()) - 1
        while True:
            r = self._next() & mask
            if r < n:
                return r

    def randrange(self, start, stop=None, step=None):
        for v in (start, stop, step):
            if v is not None and not isinstance(v, int):
                raise TypeError("an integer is required")
        if stop is None:
            start, stop = 0, start
        if step is None:
            if start >= stop:
                raise ValueError("empty range")
            return start + self._below(stop - start)
        if step == 0:
            raise ValueError("zero step")
        span = stop - start
        # Floor division: it differs from the description's division towards
        # zero only where both give a count of zero or less (an empty range).
        n = (span + step - 1) // step if step > 0 else (span + step + 1) // step
        if n <= 0:
            raise ValueError("empty range")
        return start + step * (self._below(n) if n < 1 << 32 else self._next())

    def randint(self, a, b):
        if b < a:
            raise ValueError()
        return self.randrange(a, b + 1)

    def choice(self, seq):
        if len(seq) == 0:
            raise IndexError("empty sequence")
        return seq[self.randrange(0, len(seq))]

    def random(self):
        return (self._next() & 0x7FFFFF) / 8388608

    def uniform(self, a, b):
        return a + (b - a) * self.random()
