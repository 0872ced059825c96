# Running out of the board's RAM (the outer heap of 466968 bytes that the GC
# heap grows into) raises MemoryError, whatever the allocation, and the program
# goes on normally once the memory is let go. CPython does not run out here,
# so the expected output is checked in.
import gc


def grow_list():
    keep = []
    while True:
        keep.append([0] * 256)


def grow_dict():
    keep = {}
    n = 0
    while True:
        keep[n] = n * 3
        n += 1


def grow_text():
    text = "x"
    while True:
        text += text


def grow_bytes():
    keep = []
    while True:
        keep.append(bytearray(4096))


def nest():
    # A deeply nested list: the collector marks it without recursing down the
    # machine stack, when asked and when an allocation fails.
    deep = []
    for _ in range(3000):
        deep = [deep]
    gc.collect()
    keep = [deep]
    while True:
        keep.append(bytearray(4096))


cases = [
    ("one huge list", lambda: [0] * 1000000),
    ("one huge bytes", lambda: bytes(1000000)),
    ("one huge string", lambda: "ab" * 1000000),
    ("many lists", grow_list),
    ("a growing dict", grow_dict),
    ("a doubling string", grow_text),
    ("many bytearrays", grow_bytes),
    ("a deep nest", nest),
]
for name, allocate in cases:
    try:
        allocate()
        print(name, "fitted")
    except MemoryError:
        gc.collect()
        # Everything is usable again: a fresh list, a dict, a string.
        after = {i: str(i) * 10 for i in range(200)}
        print(name, "MemoryError", len(after), sum(range(1000)))
