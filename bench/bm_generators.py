# Generator pipelines with closures.
import sys

def numbers(n):
    for i in range(n):
        yield i

def mapped(fn, source):
    for x in source:
        yield fn(x)

def filtered(pred, source):
    for x in source:
        if pred(x):
            yield x

def windows(source, size):
    window = []
    for x in source:
        window.append(x)
        if len(window) == size:
            yield sum(window)
            window.pop(0)

def make_scaler(k):
    def scale(x):
        return x * k + 1
    return scale

def make_filter(m):
    return lambda x: x % m != 0

rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 40
total = 0
for r in range(rounds):
    pipeline = windows(filtered(make_filter(3 + r % 4), mapped(make_scaler(r + 2), numbers(20000))), 4)
    total += sum(x & 0xFFFF for x in pipeline)
    total += sum(y for y in (x * 2 for x in range(2000) if x % 5))
print(total)
